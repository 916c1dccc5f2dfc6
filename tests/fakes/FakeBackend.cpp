/*
 * Answers each request the test server hands over by passing it through dispatch() and then
 * answer(). Scripted calls come first, then responses scripted for the exact path, then exact
 * routes, then prefix routes, and last a 404 envelope. Route modules share the JSON state set by
 * start(), while issued tokens live in a separate map that can be mirrored to a file.
 */
#include "FakeBackend.h"

#include "TestCertificates.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUuid>

FakeBackend::FakeBackend(QObject *parent) : QObject(parent)
{
    m_server.setHandler([this](const HttpRecordedRequest &request) { return dispatch(request); });
}

QJsonObject FakeBackend::loadFixture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A missing file, broken JSON and a top-level array all end as an empty object, so a caller
    // cannot tell them apart.
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonObject FakeBackend::defaultFixture()
{
    return loadFixture(QStringLiteral(NIMBREL_FIXTURES_DIR "/backend.json"));
}

void FakeBackend::useTls() { m_server.useTls(TestCertificates::serverConfiguration()); }

bool FakeBackend::start(const QJsonObject &fixture, quint16 port)
{
    // State and routes are in place before the server listens, so the first request already finds
    // them.
    m_state = fixture;
    installDefaultRoutes();
    return m_server.listen(port);
}

// The trailing slash keeps "api" when a relative path is resolved against this URL; without it the
// last segment would be replaced.
QUrl FakeBackend::baseURL() const { return QUrl(QString::fromLatin1(baseAddress() + "/api/")); }

QList<HttpRecordedRequest> FakeBackend::requestsTo(const QByteArray &path) const
{
    QList<HttpRecordedRequest> matching;
    for (const auto &request : m_server.requests()) {
        if (servicePath(request) == path)
            matching.append(request);
    }
    return matching;
}

void FakeBackend::script(const QByteArray &path, const HttpResponse &response) { m_scripts[path].enqueue(response); }

// A later route for the same path replaces the earlier one, so a wrapper has to fetch the old one
// with routeFor() first.
void FakeBackend::route(const QByteArray &path, Route route) { m_routes.insert(path, std::move(route)); }

void FakeBackend::routePrefix(const QByteArray &prefix, Route route)
{
    m_prefixRoutes.append({prefix, std::move(route)});
    // Longest first lets answer() take the first match. Different prefixes of equal length cannot
    // both match one path, so their order does not matter.
    std::sort(m_prefixRoutes.begin(), m_prefixRoutes.end(),
              [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
}

HttpResponse FakeBackend::envelope(const QJsonObject &envelope, int status)
{
    return HttpResponse::json(QJsonDocument(envelope).toJson(QJsonDocument::Compact), status);
}

HttpResponse FakeBackend::ok(const QJsonValue &data)
{
    return envelope({{QStringLiteral("code"), 200}, {QStringLiteral("success"), true},
                     {QStringLiteral("msg"), QStringLiteral("操作成功")}, {QStringLiteral("data"), data}});
}

// The envelope's code and the HTTP status are independent: fail(500, message) still goes out with
// status 200. The errorKey field is left out when empty, whereas data is present as null.
HttpResponse FakeBackend::fail(qint64 code, const QString &message, const QString &errorKey, int status)
{
    QJsonObject body{{QStringLiteral("code"), code}, {QStringLiteral("success"), false},
                     {QStringLiteral("msg"), message}, {QStringLiteral("data"), QJsonValue::Null}};
    if (!errorKey.isEmpty())
        body.insert(QStringLiteral("errorKey"), errorKey);
    return envelope(body, status);
}

QString FakeBackend::issueToken(const QString &username)
{
    // The token is 32 hex digits. Earlier tokens of the same user stay valid, since the map is
    // keyed by token.
    const QString token = QUuid::createUuid().toString(QUuid::Id128);
    m_tokens.insert(token, username);
    saveTokens();
    return token;
}

void FakeBackend::revokeToken(const QString &token)
{
    // An unknown token changes nothing, so the file is not rewritten for it.
    if (m_tokens.remove(token))
        saveTokens();
}

bool FakeBackend::keepTokensIn(const QString &path)
{
    // A state of a few sessions; anything larger is not one of ours.
    constexpr qint64 maximumStateSize = 1 << 20;
    QFile file(path);
    // A file that does not exist yet is no error: the tokens held so far are written to it below.
    if (file.exists()) {
        if (file.size() > maximumStateSize || !file.open(QIODevice::ReadOnly))
            return false;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.read(maximumStateSize), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return false;
        const QJsonObject tokens = document.object();
        // All values are checked before the first is inserted, so a bad file leaves the known
        // tokens untouched.
        for (auto it = tokens.begin(); it != tokens.end(); ++it) {
            if (!it.value().isString())
                return false;
        }
        for (auto it = tokens.begin(); it != tokens.end(); ++it)
            m_tokens.insert(it.key(), it.value().toString());
    }
    // Set only after a successful read; on failure the rejected file is not overwritten by a later
    // save.
    m_tokenStatePath = path;
    saveTokens();
    return true;
}

void FakeBackend::saveTokens() const
{
    if (m_tokenStatePath.isEmpty())
        return;
    QJsonObject tokens;
    for (auto it = m_tokens.begin(); it != m_tokens.end(); ++it)
        tokens.insert(it.key(), it.value());
    // QSaveFile writes to a temporary file and replaces the target at commit(), so an interrupted
    // write leaves the previous tokens in place.
    QSaveFile file(m_tokenStatePath);
    // The tokens open the double's accounts: readable by their owner only.
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(tokens).toJson(QJsonDocument::Indented));
    file.commit();
}

std::optional<QString> FakeBackend::bearerToken(const HttpRecordedRequest &request)
{
    // The match is case-sensitive and includes the space. A header with nothing after the scheme
    // gives an empty token, not nullopt.
    static const QByteArray scheme = QByteArrayLiteral("Bearer ");
    const QByteArray authorization = request.header("Authorization");
    if (!authorization.startsWith(scheme))
        return std::nullopt;
    return QString::fromUtf8(authorization.mid(scheme.size()));
}

std::optional<QString> FakeBackend::authenticatedUser(const HttpRecordedRequest &request) const
{
    const auto token = bearerToken(request);
    if (!token || !m_tokens.contains(*token))
        return std::nullopt;
    return m_tokens.value(*token);
}

// The result reads the other way round from a success flag: nullopt means go on, a value is the
// 401 to return. The username is written only when the session is known.
std::optional<HttpResponse> FakeBackend::requireSession(const HttpRecordedRequest &request, QString *username) const
{
    const auto user = authenticatedUser(request);
    if (!user)
        return fail(401, QStringLiteral("登录已过期"), {}, 401);
    if (username)
        *username = *user;
    return std::nullopt;
}

QJsonValue FakeBackend::jsonBody(const HttpRecordedRequest &request)
{
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    // Invalid JSON lands here too; toObject() on the result is empty, so routes see missing
    // fields.
    return QJsonValue::Undefined;
}

// Dropping four characters keeps the slash: "/api/app/logout" becomes "/app/logout".
QByteArray FakeBackend::servicePath(const HttpRecordedRequest &request)
{
    // The service's paths sit under the base address's "/api" folder.
    return request.path.startsWith("/api/") ? request.path.mid(4) : request.path;
}

QStringList FakeBackend::servicePaths(const QList<HttpRecordedRequest> &requests)
{
    QStringList list;
    for (const auto &request : requests)
        list.append(QString::fromUtf8(servicePath(request)));
    return list;
}

void FakeBackend::scriptCall(const QByteArray &prefix, CallScript script)
{
    // A known prefix keeps its place in the list even after its queue has drained. That place
    // matters when prefixes overlap, because dispatch() tries them in the order they were first
    // scripted, not by length.
    for (auto &[known, queue] : m_callScripts) {
        if (known == prefix) {
            queue.enqueue(std::move(script));
            return;
        }
    }
    QQueue<CallScript> queue;
    queue.enqueue(std::move(script));
    m_callScripts.append({prefix, std::move(queue)});
}

HttpResponse FakeBackend::dispatch(const HttpRecordedRequest &request)
{
    const QByteArray path = servicePath(request);
    for (auto &[prefix, queue] : m_callScripts) {
        if (!path.startsWith(prefix) || queue.isEmpty())
            continue;
        // The step is moved out of the queue before its change runs, because the change may script
        // or clear calls on this double. For the same reason the loop returns afterwards instead
        // of iterating further.
        const CallScript step = queue.dequeue();
        if (step.change)
            step.change(*this);
        // The answer is worked out after the change, so a route sees the changed state. Delays add
        // up: a response with 100 ms and a step with 50 ms wait 150 ms.
        HttpResponse response = step.answer ? *step.answer : answer(request);
        response.delayMs += step.delayMs;
        return response;
    }
    return answer(request);
}

HttpResponse FakeBackend::answer(const HttpRecordedRequest &request)
{
    const QByteArray path = servicePath(request);
    auto scripted = m_scripts.find(path);
    // A drained queue stays in the map, so it is tested for emptiness before falling through to
    // the routes.
    if (scripted != m_scripts.end() && !scripted->isEmpty())
        return scripted->dequeue();
    if (auto it = m_routes.find(path); it != m_routes.end())
        return (*it)(request);
    for (const auto &[prefix, route] : m_prefixRoutes) {
        if (path.startsWith(prefix))
            return route(request);
    }
    return fail(404, QStringLiteral("接口不存在"), {}, 404);
}

// Runs within start(), so a route a test set earlier is replaced if a module installs the same
// path; such overrides belong after start().
void FakeBackend::installDefaultRoutes()
{
    installAccountRoutes(*this);
    installSettingsRoutes(*this);
    installPickRoutes(*this);
    installLivePrintRoutes(*this);
    installDashboardRoutes(*this);
    installOrderLabelRoutes(*this);
    installCommentRuleRoutes(*this);
    installTagTemplateRoutes(*this);
    installRoomRoutes(*this);
    // Wraps the pick routes' batch list and tag pages: after them.
    installRemarkRoutes(*this);
}
