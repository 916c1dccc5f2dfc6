#pragma once

// The demo account signed in on the back-end double: its token, or a client holding it.

#include "api/APIClient.h"
#include "fakes/FakeBackend.h"
#include "models/AccountModels.h"
#include "support/TaskWait.h"

#include <optional>

namespace SignedIn {
inline std::optional<QString> demoToken(const FakeBackend &backend)
{
    const QJsonValue login = waitForTask(APIClient(backend.baseURL()).requestJson(
        QStringLiteral("/app/accountLogin"), QStringLiteral("POST"),
        AccountLoginRequest{QStringLiteral("demo"), QStringLiteral("demo1234")}.toJson()));
    return LoginResponse::fromJson(login).token;
}

inline void demoClient(const FakeBackend &backend, std::optional<APIClient> &client)
{
    client.emplace(backend.baseURL(), demoToken(backend));
}
} // namespace SignedIn
