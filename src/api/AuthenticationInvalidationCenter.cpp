/*
 * Hands a rejected token to the installed handler and answers whether that rejection is dealt
 * with. The state has no lock, so other threads go through reportOnUiThread(), which queues the
 * call to the application's thread and awaits its answer.
 */
#include "AuthenticationInvalidationCenter.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThread>

AuthenticationInvalidationCenter &AuthenticationInvalidationCenter::shared()
{
    static AuthenticationInvalidationCenter center;
    return center;
}

bool AuthenticationInvalidationCenter::report(const QString &rejectedToken)
{
    // A repeat of the token arriving while the handler still runs is answered here, without
    // entering the handler again.
    if (m_tokenBeingHandled == rejectedToken)
        return true;
    if (handler) {
        m_tokenBeingHandled = rejectedToken;
        const bool ended = handler(rejectedToken);
        m_tokenBeingHandled.reset();
        if (ended) {
            lastHandledRejectedToken = rejectedToken;
            return true;
        }
    }
    // With no handler, or one that declined, a token that ended the session earlier still counts
    // as handled.
    return lastHandledRejectedToken && *lastHandledRejectedToken == rejectedToken;
}

QCoro::Task<bool> AuthenticationInvalidationCenter::reportOnUiThread(AuthenticationInvalidationCenter *center,
                                                                    QString rejectedToken)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        co_return center->report(rejectedToken);
    // QPromise can't be copied, so the queued lambda shares it.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        app,
        [promise, center, rejectedToken] {
            promise->addResult(center->report(rejectedToken));
            promise->finish();
        },
        Qt::QueuedConnection);
    co_return co_await future;
}
