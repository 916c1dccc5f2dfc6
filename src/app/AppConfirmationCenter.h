#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

enum class AppConfirmationTone { primary, destructive };

// One pending yes/no question. The texts are Chinese source texts, translated when shown.
struct AppConfirmationRequest {
    QUuid id;
    QString title;
    QString message;
    QString confirmTitle;
    QString icon;
    AppConfirmationTone tone = AppConfirmationTone::primary;
    std::function<void()> action;
    // A message the card keeps room for while the question is open (empty: none beyond its own).
    QString reservedMessage;
};

// Holds at most one confirmation for the whole application; its action runs only when the user
// confirms. UI thread only.
class AppConfirmationCenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasRequest READ hasRequest NOTIFY requestChanged)
    Q_PROPERTY(QString requestId READ requestId NOTIFY requestChanged)
    Q_PROPERTY(QString title READ title NOTIFY requestChanged)
    Q_PROPERTY(QString message READ message NOTIFY requestChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY requestChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY requestChanged)
    Q_PROPERTY(QString tone READ toneName NOTIFY requestChanged)
    Q_PROPERTY(QString reservedMessage READ reservedMessage NOTIFY requestChanged)
    // Whether the question that went last was answered by its confirmation (its action ran).
    Q_PROPERTY(bool lastAnswerConfirmed READ lastAnswerConfirmed NOTIFY requestChanged)
public:
    static AppConfirmationCenter &shared();

    const std::optional<AppConfirmationRequest> &request() const { return m_request; }

    // Replaces any pending request; the replaced action never runs. Returns the request's id.
    QUuid present(const QString &title, const QString &message, const QString &confirmTitle, const QString &icon,
                  AppConfirmationTone tone, std::function<void()> action);
    // A question that counts what goes on behind it says what is true now: the texts of request
    // `id` change while it is still the one asked; false once it was answered or replaced.
    bool revise(const QUuid &id, const QString &title, const QString &message);
    // The card of request `id` keeps room for `message` as well as its own while it is open: a
    // line that comes and goes with a count resizes nothing and moves no button under the pointer.
    bool reserveRoomFor(const QUuid &id, const QString &message);
    // For views: `tone` is "primary" or "destructive", `action` a function called on confirmation.
    Q_INVOKABLE void present(const QString &title, const QString &message, const QString &confirmTitle,
                             const QString &icon, const QString &tone, const QJSValue &action);
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();
    // Return with no button chosen. A destructive confirmation (orders left unprinted, a deletion,
    // work dropped) needs its own button: a bare Return takes the answer that loses nothing.
    Q_INVOKABLE void answerByDefault();

    bool hasRequest() const { return m_request.has_value(); }
    QString requestId() const;
    QString title() const;
    QString message() const;
    QString confirmTitle() const;
    QString icon() const;
    QString toneName() const;
    QString reservedMessage() const;
    bool lastAnswerConfirmed() const { return m_lastAnswerConfirmed; }

    static QString toString(AppConfirmationTone tone);
    static AppConfirmationTone toneFromString(const QString &name);

Q_SIGNALS:
    void requestChanged();
    // The open request's title or message changed; the card stays as it is otherwise (focus included).
    void requestRevised();

private:
    AppConfirmationCenter() = default;
    std::optional<AppConfirmationRequest> m_request;
    bool m_lastAnswerConfirmed = false;
};
