/*
 * Installs login, profile and logout on the double: login trades a matching name and password for
 * a bearer token, and the other two go through requireSession() before doing their work.
 */
#include "FakeRouteHelpers.h"

#include <QJsonArray>

using FakeRoutes::findAccount;

void installAccountRoutes(FakeBackend &backend)
{
    backend.route("/app/accountLogin", [&backend](const HttpRecordedRequest &request) {
        const QJsonObject body = FakeBackend::jsonBody(request).toObject();
        const QString username = body.value(QStringLiteral("username")).toString();
        const QJsonObject account = findAccount(backend.state(), username);
        // The empty check comes first because an unknown account has an empty password, which
        // would equal one missing from the body. Both failures get the same answer: code 500 in
        // the envelope, over HTTP status 200.
        if (account.isEmpty() ||
            account.value(QStringLiteral("password")).toString() != body.value(QStringLiteral("password")).toString())
            return FakeBackend::fail(500, QStringLiteral("账号或密码错误"));
        return FakeBackend::ok(QJsonObject{{QStringLiteral("token"), backend.issueToken(username)}});
    });

    backend.route("/app/user/getProfile", [&backend](const HttpRecordedRequest &request) {
        QString username;
        // A returned value is the refusal to send; otherwise username has been filled in.
        if (auto refused = backend.requireSession(request, &username))
            return *refused;
        const QJsonObject account = findAccount(backend.state(), username);
        return FakeBackend::ok(account.value(QStringLiteral("profile")));
    });

    backend.route("/app/logout", [&backend](const HttpRecordedRequest &request) {
        if (auto refused = backend.requireSession(request))
            return *refused;
        // A known session means a bearer token is present.
        backend.revokeToken(FakeBackend::bearerToken(request).value_or(QString()));
        return FakeBackend::ok();
    });
}
