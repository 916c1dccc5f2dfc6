#pragma once

#include "HttpTestServer.h"

#include <QHash>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QQueue>
#include <functional>
#include <optional>

// Local double of the back-end service: answers with the service's envelope, keeps in-memory
// state seeded from a JSON fixture, records every request and plays scripted answers.
class FakeBackend : public QObject {
    Q_OBJECT
public:
    using Route = std::function<HttpResponse(const HttpRecordedRequest &request)>;

    explicit FakeBackend(QObject *parent = nullptr);

    // Answer over TLS with the test authority's certificate; call before start().
    void useTls();
    // Seeds the state (see tests/fixtures/backend.json) and installs every route.
    bool start(const QJsonObject &fixture = defaultFixture(), quint16 port = 0);
    static QJsonObject defaultFixture();
    static QJsonObject loadFixture(const QString &path);

    QByteArray baseAddress() const { return m_server.baseAddress(); }
    QUrl baseURL() const;
    HttpTestServer &server() { return m_server; }
    const QList<HttpRecordedRequest> &requests() const { return m_server.requests(); }
    // The request's raw path below the base address ("/app/logout").
    static QByteArray servicePath(const HttpRecordedRequest &request);
    // The service paths of these requests, in order.
    static QStringList servicePaths(const QList<HttpRecordedRequest> &requests);
    // Requests whose service path equals `path`.
    QList<HttpRecordedRequest> requestsTo(const QByteArray &path) const;
    void clearRequests() { m_server.clearRequests(); }

    // The next request to the service path `path` gets `response` instead of the route's answer (queued per path).
    void script(const QByteArray &path, const HttpResponse &response);
    // One scripted call: before the next request whose service path starts with a prefix is
    // answered, `change` runs on the double; then `answer` (else the route's own answer) goes out,
    // `delayMs` late. Queued per prefix, so a test can script each call of a sequence.
    struct CallScript {
        std::function<void(FakeBackend &)> change;
        std::optional<HttpResponse> answer;
        int delayMs = 0;
    };
    void scriptCall(const QByteArray &prefix, CallScript script);
    // Forgets the scripted calls no request took, so that they cannot answer a later test's calls.
    void clearCallScripts() { m_callScripts.clear(); }
    // Every request to `path` is answered by `route` from now on.
    void route(const QByteArray &path, Route route);
    // Requests whose raw path starts with `prefix` (longest prefix wins after exact routes).
    void routePrefix(const QByteArray &prefix, Route route);
    // The route installed for exactly `path`, so that a module can wrap it; empty when none.
    Route routeFor(const QByteArray &path) const { return m_routes.value(path); }

    // The envelope forms.
    static HttpResponse ok(const QJsonValue &data = QJsonValue::Null);
    static HttpResponse fail(qint64 code, const QString &message, const QString &errorKey = {}, int status = 200);
    static HttpResponse envelope(const QJsonObject &envelope, int status = 200);

    // Session state of the double.
    QString issueToken(const QString &username);
    void revokeToken(const QString &token);
    // Keeps the issued tokens in `path` (a JSON object, token to user name): reads it now and
    // rewrites it on every issue and revocation, so that a restarted double still knows them.
    // False when the file exists but cannot be read as such a state.
    bool keepTokensIn(const QString &path);
    // The token of the request's "Authorization: Bearer …" header, if it has one.
    static std::optional<QString> bearerToken(const HttpRecordedRequest &request);
    // The signed-in account's name for the request's bearer token, if the token is known.
    std::optional<QString> authenticatedUser(const HttpRecordedRequest &request) const;
    // 401 unless the request carries a known token.
    std::optional<HttpResponse> requireSession(const HttpRecordedRequest &request, QString *username = nullptr) const;
    static QJsonValue jsonBody(const HttpRecordedRequest &request);

    // The seeded, mutable state; route modules keep their collections here.
    QJsonObject &state() { return m_state; }

private:
    HttpResponse dispatch(const HttpRecordedRequest &request);
    HttpResponse answer(const HttpRecordedRequest &request);
    void installDefaultRoutes();
    void saveTokens() const;

    HttpTestServer m_server;
    QJsonObject m_state;
    QHash<QByteArray, QQueue<HttpResponse>> m_scripts;
    QList<std::pair<QByteArray, QQueue<CallScript>>> m_callScripts;
    QHash<QByteArray, Route> m_routes;
    QList<std::pair<QByteArray, Route>> m_prefixRoutes;
    QHash<QString, QString> m_tokens; // token -> user name
    QString m_tokenStatePath;
};

// Route modules, one per area of the service.
void installAccountRoutes(FakeBackend &backend);
void installSettingsRoutes(FakeBackend &backend);
void installPickRoutes(FakeBackend &backend);
void installLivePrintRoutes(FakeBackend &backend);
void installDashboardRoutes(FakeBackend &backend);
// Adds to a fixture what makes the sorting batch page and the dashboard look alive: `tagCount` tag
// rows spread over the 30 days before `now`, an open Shopee batch, a run of completed TikTok batches,
// more blacklist entries and room pictures served by the double.
void addSortingDemo(QJsonObject &fixture, qsizetype tagCount, const QDateTime &now);
void installOrderLabelRoutes(FakeBackend &backend);
// The comment rule editor's add and list, scriptable through the state (see the file).
void installCommentRuleRoutes(FakeBackend &backend);
void installTagTemplateRoutes(FakeBackend &backend);
// Saving a room resolved on the merchant's machine, and the room pictures the double serves.
void installRoomRoutes(FakeBackend &backend);
// The address of a room picture on this double: "missing.png" answers 404, "stall.png" never
// arrives, any other name is a picture wider than high.
QString roomPictureAddress(const FakeBackend &backend, const QString &name);
// Gives the seeded rooms pictures on the started double: one shown, one missing, one stalling.
void seedRoomPictures(FakeBackend &backend);
// The order remark page's reads (batch list and tag pages) with the service's page-size cap, its
// lenient total and page keys, delays and rejected sessions; see FakeRemarkRoutes.cpp.
void installRemarkRoutes(FakeBackend &backend);
