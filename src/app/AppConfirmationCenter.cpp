/*
 * Keeps the pending question as one optional request, which is the whole state behind the card.
 * Presenting overwrites it, confirming or cancelling empties it, and requestChanged announces each
 * of these; changes to the texts of an open question go out as requestRevised instead. Callers
 * that want to alter a question hold its id, which stops matching once the question is answered or
 * replaced.
 */
#include "AppConfirmationCenter.h"

#include <QDebug>

AppConfirmationCenter &AppConfirmationCenter::shared()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static AppConfirmationCenter *center = new AppConfirmationCenter;
    return *center;
}

QUuid AppConfirmationCenter::present(const QString &title, const QString &message, const QString &confirmTitle,
                                     const QString &icon, AppConfirmationTone tone, std::function<void()> action)
{
    m_request = AppConfirmationRequest{QUuid::createUuid(), title, message, confirmTitle, icon, tone, std::move(action), {}};
    m_lastAnswerConfirmed = false;
    Q_EMIT requestChanged();
    return m_request->id;
}

bool AppConfirmationCenter::revise(const QUuid &id, const QString &title, const QString &message)
{
    if (!m_request || m_request->id != id)
        return false;
    // True means the question is still open, not that something changed; equal texts send no
    // signal.
    if (m_request->title == title && m_request->message == message)
        return true;
    m_request->title = title;
    m_request->message = message;
    Q_EMIT requestRevised();
    return true;
}

bool AppConfirmationCenter::reserveRoomFor(const QUuid &id, const QString &message)
{
    if (!m_request || m_request->id != id)
        return false;
    if (m_request->reservedMessage != message) {
        m_request->reservedMessage = message;
        Q_EMIT requestRevised();
    }
    return true;
}

void AppConfirmationCenter::present(const QString &title, const QString &message, const QString &confirmTitle,
                                    const QString &icon, const QString &tone, const QJSValue &action)
{
    std::function<void()> run;
    // With anything but a function, run stays empty: the card still opens, and confirming it just
    // closes it.
    if (action.isCallable()) {
        run = [action] {
            QJSValue callable = action;
            const QJSValue result = callable.call();
            // A script exception comes back as an error value, not as a C++ exception, so it has
            // to be looked for here.
            if (result.isError())
                qWarning().noquote() << "confirmation action failed:" << result.toString();
        };
    }
    present(title, message, confirmTitle, icon, toneFromString(tone), std::move(run));
}

void AppConfirmationCenter::confirm()
{
    if (!m_request)
        return;
    // Cleared first, so an action that asks a new question shows it.
    const std::function<void()> action = std::move(m_request->action);
    // The action was moved out above because reset() destroys the request that held it. The answer
    // is recorded before the signal, so listeners already read the right value.
    m_request.reset();
    m_lastAnswerConfirmed = true;
    Q_EMIT requestChanged();
    if (action)
        action();
}

void AppConfirmationCenter::cancel()
{
    if (!m_request)
        return;
    m_request.reset();
    m_lastAnswerConfirmed = false;
    Q_EMIT requestChanged();
}

void AppConfirmationCenter::answerByDefault()
{
    if (!m_request)
        return;
    if (m_request->tone == AppConfirmationTone::destructive)
        cancel();
    else
        confirm();
}

QString AppConfirmationCenter::requestId() const
{
    return m_request ? m_request->id.toString(QUuid::WithoutBraces) : QString();
}

QString AppConfirmationCenter::title() const { return m_request ? m_request->title : QString(); }
QString AppConfirmationCenter::message() const { return m_request ? m_request->message : QString(); }
QString AppConfirmationCenter::confirmTitle() const { return m_request ? m_request->confirmTitle : QString(); }
QString AppConfirmationCenter::icon() const { return m_request ? m_request->icon : QString(); }

QString AppConfirmationCenter::reservedMessage() const { return m_request ? m_request->reservedMessage : QString(); }

QString AppConfirmationCenter::toneName() const
{
    // With no request open the tone reads "primary", while the texts above read empty.
    return toString(m_request ? m_request->tone : AppConfirmationTone::primary);
}

QString AppConfirmationCenter::toString(AppConfirmationTone tone)
{
    return tone == AppConfirmationTone::destructive ? QStringLiteral("destructive") : QStringLiteral("primary");
}

AppConfirmationTone AppConfirmationCenter::toneFromString(const QString &name)
{
    // Exact, case-sensitive match: "Destructive" or an empty name gives primary, which
    // answerByDefault() confirms.
    return name == u"destructive" ? AppConfirmationTone::destructive : AppConfirmationTone::primary;
}
