#pragma once

#include "core/AppToastPolicy.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <exception>
#include <optional>

// One toast: the caller's trimmed text, stored untranslated (it is the catalog key when drawn).
struct AppToastMessage {
    QUuid id;
    QString text;
    AppToastKind kind = AppToastKind::info;
    // Who reported it; empty when the caller did not say.
    QString origin;
};

// One toast at a time for the whole application. Texts are handed over untranslated; the
// overlay translates them when it draws them. UI thread only.
class AppToastCenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasToast READ hasToast NOTIFY toastChanged)
    Q_PROPERTY(QString text READ text NOTIFY toastChanged)
    Q_PROPERTY(QString kind READ kindName NOTIFY toastChanged)
    Q_PROPERTY(QString toastId READ toastId NOTIFY toastChanged)
public:
    // The shortest stays; a longer text stays as long as it takes to read.
    static constexpr int errorDisplayMs = 3800;
    static constexpr int otherDisplayMs = 2600;
    static constexpr int longestDisplayMs = 30000;
    // What an error toast says when its failure came without a message of its own.
    static const QString genericFailureText;

    // The application's centre; a page shown in a window of its own keeps its own for its notices.
    static AppToastCenter &shared();
    explicit AppToastCenter(QObject *parent = nullptr);

    // Replaces the toast on screen. Empty and technical cancellation texts are dropped, except that
    // an error always says something.
    void show(const QString &text, AppToastKind kind);
    // The same for a named reporter (a page's saves): its error is not replaced by another
    // reporter's toast, which waits until the error has had its time (a few wait, in order).
    void show(const QString &text, AppToastKind kind, const QString &origin);
    static AppToastKind kindNamed(const QString &name);
    // For status texts of unknown kind: shown with the automatic kind, or not at all.
    Q_INVOKABLE void showAutomatic(const QString &text);
    // For caught failures: a cancellation stays silent, anything else is shown as an error with
    // its user message.
    void showFailure(const std::exception_ptr &failure);
    // Views report with the kind's name ("success", "error", "info").
    Q_INVOKABLE void show(const QString &text, const QString &kind);

    const std::optional<AppToastMessage> &message() const { return m_message; }
    bool hasToast() const { return m_message.has_value(); }
    QString text() const { return m_message ? m_message->text : QString(); }
    AppToastKind kind() const { return m_message ? m_message->kind : AppToastKind::info; }
    QString kindName() const { return m_message ? AppToastPolicy::toString(m_message->kind) : QString(); }
    QString toastId() const { return m_message ? m_message->id.toString(QUuid::WithoutBraces) : QString(); }
    // The shortest time a toast of `kind` stays on screen.
    static int displayMilliseconds(AppToastKind kind);
    // The time a toast of `kind` saying `shown` (as drawn, translated) stays: the shortest for its
    // kind, longer for a text that takes longer to read.
    static int displayMilliseconds(AppToastKind kind, const QString &shown);
    // How long the toast on screen stays from its showing; 0 when none shows.
    int displayTime() const { return m_message ? m_dismissal.interval() : 0; }
    // Removes the toast at once (tests start from a clean screen; the merchant cannot do this).
    void dismiss();
    // Keeps the toast on screen until the next one or `dismiss` (a test reading it across steps
    // that may outlast its display time on a loaded machine).
    void holdForTesting() { m_dismissal.stop(); }
    // How many toasts were shown since start (tests count them).
    int shownCount() const { return m_shownCount; }

Q_SIGNALS:
    void toastChanged();

private:
    void hideIfStill(const QUuid &id);
    void present(AppToastMessage message);

    std::optional<AppToastMessage> m_message;
    // Toasts held back behind a named error; the oldest goes when more would wait.
    QList<AppToastMessage> m_waiting;
    static constexpr qsizetype maxWaiting = 3;
    // The pending hide; a new toast stops it before setting its own.
    QTimer m_dismissal;
    QUuid m_dismissalFor;
    int m_shownCount = 0;
};
