#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

// Makes one rejected token end the session once. UI thread only.
class AuthenticationInvalidationCenter {
public:
    static AuthenticationInvalidationCenter &shared();

    // Installed by the application state; answers whether the rejection ended the session.
    std::function<bool(const QString &rejectedToken)> handler;
    std::optional<QString> lastHandledRejectedToken;

    // True: the rejection is handled and the request must end as a cancellation.
    bool report(const QString &rejectedToken);
    // report() on the UI thread, from any thread.
    static QCoro::Task<bool> reportOnUiThread(AuthenticationInvalidationCenter *center, QString rejectedToken);

private:
    // The token whose rejection the handler is working on; the handler may wait in a local event
    // loop (the keychain), where further rejections of the same token arrive.
    std::optional<QString> m_tokenBeingHandled;
};
