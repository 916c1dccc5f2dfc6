#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

enum class AppToastKind { success, error, info };

// One toast at a time for the whole application. Texts are handed over untranslated; the
// overlay translates them when it shows them. UI thread only.
class AppToastCenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasToast READ hasToast NOTIFY toastChanged)
    Q_PROPERTY(QString text READ text NOTIFY toastChanged)
    Q_PROPERTY(QString kind READ kindName NOTIFY toastChanged)
    Q_PROPERTY(int toastId READ toastId NOTIFY toastChanged)
public:
    static AppToastCenter &shared();

    void show(const QString &text, AppToastKind kind);
    Q_INVOKABLE void dismiss();

    bool hasToast() const { return m_hasToast; }
    QString text() const { return m_text; }
    AppToastKind kind() const { return m_kind; }
    QString kindName() const;
    int toastId() const { return m_id; }
    // How many toasts were shown since start (tests count them).
    int shownCount() const { return m_id; }

Q_SIGNALS:
    void toastChanged();

private:
    AppToastCenter();
    QTimer m_dismissal;
    bool m_hasToast = false;
    QString m_text;
    AppToastKind m_kind = AppToastKind::info;
    int m_id = 0;
};
