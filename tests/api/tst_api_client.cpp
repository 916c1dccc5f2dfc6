/*
 * Drives APIClient over real sockets against servers run inside the test process and checks the
 * thrown failure, the requests the server saw and the text left in the client log. A call returns
 * a coroutine task. failureOf runs it to its end and catches what it threw, and outcomeOf flattens
 * that exception into a kind, a code and a message which the tests compare with literals. The
 * time-outs, the log and the authentication centre are process-wide, so init resets them before
 * each test and each data row. Tests for slow bodies use the small raw server defined below
 * instead of the scripted backend.
 */
#include "FakeBackend.h"
#include "TestCertificates.h"
#include "api/APIClient.h"
#include "api/APIError.h"
#include "api/APIPath.h"
#include "api/AppDiagnostics.h"
#include "api/AuthenticationInvalidationCenter.h"
#include "api/ClientConfiguration.h"
#include "support/ClientLog.h"
#include "api/UserFacingErrorMapper.h"
#include "core/AppError.h"
#include "core/CoroutineLambda.h"
#include "support/TaskWait.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include "runner/TestRegistry.h"
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <thread>

namespace tst_api_client {

namespace {
// Runs a task to its end and hands back what it threw.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    // The task's result is dropped, and only success or failure survives. A test that also needs
    // the value stores it from inside a wrapping coroutine, as idleTimeout does, or calls
    // waitForTask itself, as downloads does.
    try {
        waitForTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    // A null exception_ptr means the task finished normally, which is why tests write
    // QVERIFY(!failureOf(...)) for success.
    return {};
}

// Rethrows the stored exception to learn its type, since an exception_ptr cannot be inspected
// directly. Returns a copy when it is an E or derives from E, and nullopt for a null pointer or
// another type, so nothing escapes to the caller.
template <typename E>
std::optional<E> as(const std::exception_ptr &failure)
{
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const E &error) {
        return error;
    } catch (...) {
        return std::nullopt;
    }
}

// The comparable form of a call's end. A code of -1 stands for "no code", either because the kind
// carries none or because the server's code was missing or unreadable.
struct Outcome {
    QString kind; // "ok", "business", "structured", "empty", "decoding", "http", "cancelled", ...
    qint64 code = -1;
    QString message;
};

// Cancellation is a type of its own and not an APIError kind, so it is tested before the cast to
// APIError. Anything that is neither becomes "other", which no test expects and which therefore
// fails the comparison.
Outcome outcomeOf(const std::exception_ptr &failure)
{
    if (!failure)
        return {QStringLiteral("ok")};
    if (as<CancellationError>(failure))
        return {QStringLiteral("cancelled")};
    const auto error = as<APIError>(failure);
    if (!error)
        return {QStringLiteral("other")};
    switch (error->kind()) {
    case APIError::Kind::business: return {QStringLiteral("business"), error->code().value_or(-1), error->message()};
    case APIError::Kind::structuredBusiness:
        // Message and key share one field, joined by a bar, so that one comparison covers both:
        // msg "失败" with errorKey "K" is expected as "失败|K".
        return {QStringLiteral("structured"), error->code().value_or(-1), error->message() + u'|' + error->errorKey()};
    // No message is carried over for this kind, so the rows of successRule that expect "empty"
    // list an empty message and -1.
    case APIError::Kind::emptyData: return {QStringLiteral("empty")};
    case APIError::Kind::decodingResponse: return {QStringLiteral("decoding"), -1, error->message()};
    // For this kind the code field holds the HTTP status, not a code from the envelope.
    case APIError::Kind::httpStatus: return {QStringLiteral("http"), error->statusCode()};
    case APIError::Kind::network: return {QStringLiteral("network"), -1, error->message()};
    case APIError::Kind::invalidURL: return {QStringLiteral("invalidURL")};
    case APIError::Kind::invalidResponse: return {QStringLiteral("invalidResponse")};
    }
    // Reached only by a kind without a case above. The empty kind string matches no expectation.
    return {};
}

// Remembers every request it is asked to send, as the client set it up.
class RecordingManager : public QNetworkAccessManager {
public:
    QList<QNetworkRequest> created;

protected:
    // QNetworkAccessManager passes its outgoing requests through this virtual. The copy is taken
    // before forwarding, so attributes that never show on the wire, such as the cache policy, can
    // be examined while the request is still really sent.
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *data) override
    {
        created.append(request);
        return QNetworkAccessManager::createRequest(operation, request, data);
    }
};

// Answers every request with a file whose body comes one small piece per interval; with
// `stallAfter` set it stops sending after that many pieces and keeps the connection open.
class TrickleServer : public QTcpServer {
public:
    int pieces = 20;
    int intervalMs = 100;
    // Counted in pieces already sent. The counter starts at 0 and only grows, so -1 never matches
    // and the whole body goes out.
    int stallAfter = -1;

    TrickleServer() { connect(this, &QTcpServer::newConnection, this, &TrickleServer::acceptAll); }
    // Valid only after listen(), because the port is part of the address.
    QUrl baseURL() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(serverPort())); }
    QByteArray body() const
    {
        QByteArray all;
        // Pieces numbered below 1000 are 10 bytes each, for example "piece-007;", so the default
        // 20 pieces make 200 bytes. The numbering lets a comparison notice lost or reordered
        // pieces.
        for (int i = 0; i < pieces; ++i)
            all += "piece-" + QByteArray::number(i).rightJustified(3, '0') + ';';
        return all;
    }

private:
    void acceptAll()
    {
        // One newConnection signal may stand for several waiting connections, so the queue is
        // emptied each time.
        while (QTcpSocket *socket = nextPendingConnection()) {
            // Held by the slot through a shared pointer, because the header may arrive over
            // several readyRead signals and this function has returned by then.
            auto received = std::make_shared<QByteArray>();
            // Collects bytes until the blank line that ends the request header, then starts the
            // answer. The check at the top makes later bytes, such as a request body, do nothing,
            // so a connection is answered only once.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                if (received->contains("\r\n\r\n"))
                    return;
                *received += socket->readAll();
                if (received->contains("\r\n\r\n"))
                    stream(socket);
            });
        }
    }
    void stream(QTcpSocket *socket)
    {
        const QByteArray all = body();
        // The full length is announced up front. A stalled body therefore leaves the client
        // waiting for more bytes rather than seeing a finished answer.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                      QByteArray::number(all.size()) + "\r\n\r\n");
        // Owned by the socket, so the ticking ends when the socket is destroyed and the slot never
        // writes to a dead one.
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<int>(0);
        // A whole-number division, which matches the real pieces as long as their numbers have
        // three digits: 200 bytes over 20 pieces gives 10.
        const qsizetype pieceSize = all.size() / pieces;
        connect(timer, &QTimer::timeout, socket, [=, this] {
            // Stops the timer without closing the socket in both cases. With stallAfter at 3,
            // bytes 0 to 29 are sent and then the line goes quiet with 170 bytes still owed.
            if (*sent == stallAfter || *sent == pieces) {
                timer->stop();
                return;
            }
            socket->write(all.mid(*sent * pieceSize, pieceSize));
            ++*sent;
        });
        timer->start(intervalMs);
    }
};

// A record whose one field must be a text.
struct Named {
    QString name;
    static Named fromJson(const QJsonValue &json)
    {
        if (!json.isObject())
            throw JsonDecodeError::typeMismatch(QStringLiteral("Dictionary"));
        const QJsonValue name = json.toObject().value(QStringLiteral("name"));
        if (!name.isString()) {
            // The key is added where the failure is noticed, so an enclosing decoder can put its
            // own position in front. unreadableDataIsLoggedByPath expects the finished path
            // data[1].name.
            JsonDecodeError error = JsonDecodeError::typeMismatch(QStringLiteral("String"));
            error.prependKey(QStringLiteral("name"));
            throw error;
        }
        return {name.toString()};
    }
};

// More lenient than Named: a missing name or one that is not text becomes an empty string, and
// only a value that is not an object is refused. That makes "data":"text" the unreadable case in
// successRule.
struct Profile {
    QString name;
    static Profile fromJson(const QJsonValue &json)
    {
        if (!json.isObject())
            throw JsonDecodeError(JsonDecodeError::Kind::typeMismatch, QStringLiteral("Dictionary"));
        return {json.toObject().value(QStringLiteral("name")).toString()};
    }
};
} // namespace

// Each test scripts an answer for a path, makes a call and then compares the outcome, the recorded
// requests and the log. QCOMPARE and QVERIFY return from the function on failure, so shared
// settings and threads have to be put in order before the checks that follow them.
class APIClientTest : public QObject {
    Q_OBJECT

    FakeBackend *m_backend = nullptr;

    // Builds a client for the current backend with a session token by default. Passing nullopt or
    // an empty string gives a client without a session. With no handler given, a rejected token is
    // put to the shared authentication centre, which the session tests rely on.
    APIClient client(std::optional<QString> token = QStringLiteral("tok-1"), AuthenticationInvalidationHandler handler = {})
    {
        return APIClient(m_backend->baseURL(), token, nullptr, std::move(handler));
    }

private Q_SLOTS:
    void init()
    {
        m_backend = new FakeBackend(this);
        QVERIFY(m_backend->start());
        // Tests install handlers that capture their local variables by reference. Clearing the
        // handler here keeps a later rejected call from running one whose variables are gone.
        AuthenticationInvalidationCenter::shared().handler = nullptr;
        AuthenticationInvalidationCenter::shared().lastHandledRejectedToken.reset();
        // The transfer limit is about silence on the line and the call limit about total duration.
        // 60 s and 300 s are far beyond what a normal test takes, so only tests that shorten one
        // of them meet it.
        APIClient::setTransferTimeoutForTesting(60'000);
        APIClient::setCallTimeoutForTesting(300'000);
        // Several tests require the log to be empty or to contain a certain line, so text from an
        // earlier test would spoil them.
        ClientLog::clear();
    }
    void cleanup()
    {
        // Deleted here although it has a parent: the parent is the test object, which outlives the
        // single test, and backends would otherwise pile up.
        delete m_backend;
        m_backend = nullptr;
        APIClient::setCallTimeoutForTesting(300'000);
    }

    // Covers how an envelope is judged. A missing or null code or flag does not count against it,
    // while one that is present must be readable and mean success. In the rows, -1 means that no
    // code could be read, and an empty message on a "decoding" row means that the text is not
    // compared.
    void successRule_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("code 200 success true") << QByteArray(R"({"code":200,"success":true,"data":{"name":"a"}})") << "ok" << -1LL << "";
        QTest::newRow("only success and data") << QByteArray(R"({"success":true,"data":{"name":"a"}})") << "ok" << -1LL << "";
        QTest::newRow("only data") << QByteArray(R"({"data":{"name":"a"}})") << "ok" << -1LL << "";
        // The flag may also be a word or a number: "yes" and 1 pass as true, "fail" is a readable
        // refusal further down, and "maybe" and 1.5 cannot be read.
        QTest::newRow("code as text, success yes") << QByteArray(R"({"code":"200","success":"yes","data":{"name":"a"}})") << "ok" << -1LL << "";
        // Text is read as a number when its fraction is zero: "200.0" counts as 200, while "200.5"
        // below is unreadable and not rounded.
        QTest::newRow("code as text with a zero fraction") << QByteArray(R"({"code":"200.0","data":{"name":"a"}})") << "ok" << -1LL << "";
        QTest::newRow("code as a number with a fraction") << QByteArray(R"({"code":200.0,"success":1,"data":{"name":"a"}})") << "ok" << -1LL << "";
        QTest::newRow("null code and flag") << QByteArray(R"({"code":null,"success":null,"data":{"name":"a"}})") << "ok" << -1LL << "";
        // A code or flag that is there but cannot be read is a failure with the envelope's message.
        QTest::newRow("unreadable code and flag") << QByteArray(R"({"code":"OK","success":"maybe","data":{"name":"a"}})") << "business" << -1LL << "Request failed";
        // The server's own msg is kept even when the code is unreadable. "Request failed" stands
        // in only when msg is absent.
        QTest::newRow("code E500") << QByteArray(R"({"code":"E500","msg":"出错了","data":{"name":"a"}})") << "business" << -1LL << "出错了";
        QTest::newRow("code in an array") << QByteArray(R"({"code":[500],"success":true,"data":{"name":"a"}})") << "business" << -1LL << "Request failed";
        QTest::newRow("code out of range") << QByteArray(R"({"code":1e300,"data":{"name":"a"}})") << "business" << -1LL << "Request failed";
        QTest::newRow("code as an object") << QByteArray(R"({"code":{"v":200},"data":{"name":"a"}})") << "business" << -1LL << "Request failed";
        QTest::newRow("code as a boolean") << QByteArray(R"({"code":true,"data":{"name":"a"}})") << "business" << -1LL << "Request failed";
        QTest::newRow("code as empty text") << QByteArray(R"({"code":"","data":{"name":"a"}})") << "business" << -1LL << "Request failed";
        QTest::newRow("code text with a real fraction") << QByteArray(R"({"code":"200.5","data":{"name":"a"}})") << "business" << -1LL << "Request failed";
        QTest::newRow("code text 5001.0") << QByteArray(R"({"code":"5001.0","msg":"登录失效"})") << "business" << 5001LL << "登录失效";
        QTest::newRow("success fail") << QByteArray(R"({"code":200,"success":"fail","msg":"失败","errorKey":"K"})") << "structured" << 200LL << "失败|K";
        // The code was readable, so 200 is still reported although the unreadable flag turns the
        // answer into a failure.
        QTest::newRow("success with a fraction") << QByteArray(R"({"code":200,"success":1.5,"data":{"name":"a"}})") << "business" << 200LL << "Request failed";
        QTest::newRow("success in an array") << QByteArray(R"({"success":[true],"data":{"name":"a"}})") << "business" << -1LL << "Request failed";
        QTest::newRow("code 200 success false") << QByteArray(R"({"code":200,"success":false,"msg":"库存不足"})") << "business" << 200LL << "库存不足";
        // A true flag does not rescue a code other than 200: code 0 is a failure.
        QTest::newRow("code 0 success true no msg") << QByteArray(R"({"code":0,"success":true})") << "business" << 0LL << "Request failed";
        // An empty msg is present and so is passed on as it is, unlike the row above, where the
        // missing msg is replaced.
        QTest::newRow("empty msg kept") << QByteArray(R"({"code":1,"msg":""})") << "business" << 1LL << "";
        QTest::newRow("5001 without handler end") << QByteArray(R"({"code":5001,"msg":"登录失效"})") << "business" << 5001LL << "登录失效";
        QTest::newRow("error key") << QByteArray(R"({"code":3,"success":false,"msg":"批次已完成","errorKey":"SORT_BATCH_COMPLETED"})") << "structured" << 3LL << "批次已完成|SORT_BATCH_COMPLETED";
        // An empty errorKey counts as none. Otherwise the kind would be "structured" and the
        // message "x|".
        QTest::newRow("empty error key is plain business") << QByteArray(R"({"code":3,"msg":"x","errorKey":""})") << "business" << 3LL << "x";
        // The typed call needs data, so an accepted envelope without any ends as "empty".
        // statusEnvelope sends the same body through requestVoid, where it is a success.
        QTest::newRow("accepted without data") << QByteArray(R"({"code":200,"success":true})") << "empty" << -1LL << "";
        QTest::newRow("accepted data of wrong shape") << QByteArray(R"({"code":200,"data":"text"})") << "empty" << -1LL << "";
        // A msg of the wrong type makes the envelope itself undecodable, and the accepted code 200
        // does not change that.
        QTest::newRow("msg as number")
            << QByteArray(R"({"code":200,"msg":5,"data":{}})") << "decoding" << -1LL
            << "msg：类型不匹配，期望 String（Expected to decode String but found a number instead.）";
        QTest::newRow("not JSON") << QByteArray("<html>") << "decoding" << -1LL << "";
        QTest::newRow("JSON array") << QByteArray("[1]") << "decoding" << -1LL << "";
    }
    void successRule()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, kind);
        QFETCH(qint64, code);
        QFETCH(QString, message);
        m_backend->script("/app/user/getProfile", HttpResponse::json(body));
        // No token: 5001 stays an ordinary business error here.
        const Outcome outcome = outcomeOf(failureOf(client(std::nullopt).request<Profile>(QStringLiteral("/app/user/getProfile"), QStringLiteral("POST"))));
        QCOMPARE(outcome.kind, kind);
        QCOMPARE(outcome.code, code);
        // Skips the text for "decoding" rows that list none, so those rows do not depend on the
        // wording of the parser's error.
        if (kind != u"decoding" || !message.isEmpty())
            QCOMPARE(outcome.message, message);
        const QString log = ClientLog::read();
        // Data of the wrong shape is logged by its path, the envelope's own failures in full.
        const bool unreadableData = QByteArray(QTest::currentDataTag()) == "accepted data of wrong shape";
        // The equality works both ways: the decode line must appear for these rows and must be
        // absent for the others, including ordinary business failures.
        QCOMPARE(log.contains(QStringLiteral("[APIClient] [decode]")), kind == u"decoding" || unreadableData);
        if (kind == u"decoding" && !message.isEmpty())
            QVERIFY(log.contains(message));
    }

    // requestVoid looks only at the status part of the envelope. Missing data is fine, but a
    // failing code still throws with the server's message.
    void statusEnvelope()
    {
        m_backend->script("/app/logout", HttpResponse::json(R"({"code":200,"success":true})"));
        QVERIFY(!failureOf(client().requestVoid(QStringLiteral("/app/logout"), QStringLiteral("POST"))));
        m_backend->script("/app/logout", HttpResponse::json(R"({"code":500,"msg":"服务繁忙"})"));
        const Outcome outcome = outcomeOf(failureOf(client().requestVoid(QStringLiteral("/app/logout"), QStringLiteral("POST"))));
        QCOMPARE(outcome.kind, QStringLiteral("business"));
        QCOMPARE(outcome.message, QStringLiteral("服务繁忙"));
    }

    void httpFailures()
    {
        // The body claims success while the HTTP status is 500. The status is judged first, so the
        // envelope cannot turn this into a success.
        m_backend->script("/app/x", HttpResponse::json(R"({"code":200,"success":true,"data":{}})", 500));
        Outcome outcome = outcomeOf(failureOf(client().requestJson(QStringLiteral("/app/x"), QStringLiteral("POST"))));
        QCOMPARE(outcome.kind, QStringLiteral("http"));
        QCOMPARE(outcome.code, 500);
        QVERIFY(ClientLog::read().contains(QStringLiteral("[APIClient] [response] HTTP 500 for /api/app/x")));

        // An answer with no body fails as undecodable at its root, not as "empty", which is kept
        // for an envelope that was read but holds no usable data.
        HttpResponse noContent;
        noContent.status = 204;
        m_backend->script("/app/x", noContent);
        outcome = outcomeOf(failureOf(client().requestJson(QStringLiteral("/app/x"), QStringLiteral("POST"))));
        QCOMPARE(outcome.kind, QStringLiteral("decoding"));
        QVERIFY(outcome.message.startsWith(QStringLiteral("响应根节点：数据格式无效")));

        // A 401 without a token is only an HTTP error.
        m_backend->script("/app/x", HttpResponse::json("{}", 401));
        outcome = outcomeOf(failureOf(client(QString()).requestJson(QStringLiteral("/app/x"), QStringLiteral("POST"))));
        QCOMPARE(outcome.kind, QStringLiteral("http"));
        QCOMPARE(outcome.code, 401);

        // Also with a challenge the network layer could answer by sending the request again.
        HttpResponse challenge = HttpResponse::json("{}", 401);
        challenge.headers.append(std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Basic realm=\"api\""));
        // Forgets the calls made above, so that the count of 1 below covers this call alone. A
        // second request would mean the challenge had been answered by sending the POST again.
        m_backend->clearRequests();
        m_backend->script("/app/x", challenge);
        outcome = outcomeOf(failureOf(client(QString()).requestJson(QStringLiteral("/app/x"), QStringLiteral("POST"),
                                                                    QJsonObject{{"a", 1}})));
        QCOMPARE(outcome.kind, QStringLiteral("http"));
        QCOMPARE(outcome.code, 401);
        QCOMPARE(m_backend->requestsTo("/app/x").size(), 1);

        // Nobody listens at the address.
        QTcpServer closed;
        // Listening without a port makes the system pick a free one. Closing the server again
        // leaves an address where the connection is refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QUrl refusedBase(QStringLiteral("http://127.0.0.1:%1/api/").arg(closed.serverPort()));
        closed.close();
        outcome = outcomeOf(failureOf(APIClient(refusedBase).requestJson(QStringLiteral("/app/x"), QStringLiteral("POST"))));
        QCOMPARE(outcome.kind, QStringLiteral("network"));
        QVERIFY(ClientLog::read().contains(QStringLiteral("[APIClient] [transport] QNetworkReply::")));
    }

    // Checks the exact request the server received. The client's own Authorization and
    // Content-Type replace those given by the caller, while an unrelated header such as X-Extra is
    // added.
    void requestOnTheWire()
    {
        m_backend->script("/app/accountLogin", FakeBackend::ok(QJsonObject{{"token", "t"}}));
        QVERIFY(!failureOf(client().requestJson(QStringLiteral("/app/accountLogin"), QStringLiteral("POST"),
                                                QJsonObject{{"username", "demo"}, {"password", ""}},
                                                {{QStringLiteral("Authorization"), QStringLiteral("Basic x")},
                                                 {QStringLiteral("Content-Type"), QStringLiteral("text/plain")},
                                                 {QStringLiteral("X-Extra"), QStringLiteral("1")}})));
        // value(0) gives a default-constructed record when nothing arrived, so a missing request
        // fails the comparisons below instead of reading past the list.
        const HttpRecordedRequest sent = m_backend->requestsTo("/app/accountLogin").value(0);
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.target, QByteArray("/api/app/accountLogin"));
        QCOMPARE(sent.header("Accept"), QByteArray("application/json"));
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(sent.header("X-Extra"), QByteArray("1"));
        QCOMPARE(sent.header("X-NM-Danmu-Rule-Version"), QByteArray("3"));
        QCOMPARE(sent.header("X-NM-Client-Platform"), QByteArray("macos"));
        // Compared with the metadata functions rather than with literals, because these values
        // belong to the running build and installation.
        QCOMPARE(sent.header("X-NM-Client-Version"), ClientRequestMetadata::version().toUtf8());
        QCOMPARE(sent.header("X-NM-Client-Build"), ClientRequestMetadata::build().toUtf8());
        QCOMPARE(sent.header("X-NM-Client-Instance"), ClientRequestMetadata::instanceID().toUtf8());
        // Compared as parsed objects, so the order of the keys in the sent text does not matter.
        // The empty password must be present and not dropped.
        QCOMPARE(QJsonDocument::fromJson(sent.body).object(), (QJsonObject{{"username", "demo"}, {"password", ""}}));

        // Without a body nothing is sent and no Content-Type; an empty token sends no Authorization.
        m_backend->script("/app/logout", FakeBackend::ok());
        QVERIFY(!failureOf(client(QString()).requestVoid(QStringLiteral("app/logout"), QStringLiteral("POST"))));
        const HttpRecordedRequest bare = m_backend->requestsTo("/app/logout").value(0);
        QVERIFY(!bare.hasHeader("Content-Type"));
        QVERIFY(!bare.hasHeader("Authorization"));
        QVERIFY(bare.body.isEmpty());

        // An EmptyBody value is sent as {}.
        m_backend->script("/app/cvOrderPrintTemplate/list", FakeBackend::ok(QJsonObject{}));
        QVERIFY(!failureOf(client().requestJson(QStringLiteral("/app/cvOrderPrintTemplate/list"), QStringLiteral("POST"),
                                                APIClient::body(EmptyBody{}))));
        // This is the difference between an empty object and no body at all: the call above sent
        // zero bytes, this one sends two.
        QCOMPARE(m_backend->requestsTo("/app/cvOrderPrintTemplate/list").value(0).body, QByteArray("{}"));
    }

    // The path is appended to a base ending in /api/ after at most one leading slash is removed,
    // so "//app/thing" keeps its second slash. Percent escapes must come through unchanged:
    // decoding %2F would split an id into two segments, and encoding it again would give %252F.
    void addressJoining_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("leading slash") << "/app/thing" << QByteArray("/api/app/thing");
        QTest::newRow("no leading slash") << "app/thing" << QByteArray("/api/app/thing");
        QTest::newRow("two slashes keep one") << "//app/thing" << QByteArray("/api//app/thing");
        QTest::newRow("query passes") << "/app/export/1?language=zh&timeZone=Etc%2FGMT%2B8"
                                      << QByteArray("/api/app/export/1?language=zh&timeZone=Etc%2FGMT%2B8");
        QTest::newRow("encoded id stays one segment")
            << "/app/test/item/" + APIPath::segment(QStringLiteral("a/b")) << QByteArray("/api/app/test/item/a%2Fb");
    }
    void addressJoining()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, target);
        // Answers any path, since the target differs in each row and is itself what is being
        // tested.
        m_backend->routePrefix("/", [](const HttpRecordedRequest &) { return FakeBackend::ok(); });
        QVERIFY(!failureOf(client().requestVoid(path, QStringLiteral("POST"))));
        QCOMPARE(m_backend->requests().value(0).target, target);
    }

    // An unusable base address is refused before the network is touched. The cases are a host
    // under the reserved .invalid domain, a scheme that is not HTTP, and such a host again in
    // capitals and without a path. Unlike a transport failure, this leaves nothing in the log.
    void unconfiguredAddressSendsNothing()
    {
        for (const QUrl &base : {QUrl(QStringLiteral("https://api.nimbrel.invalid/api/")), QUrl(QStringLiteral("file:///tmp/x")),
                                 QUrl(QStringLiteral("https://SVC.EXAMPLE.INVALID"))}) {
            const Outcome outcome = outcomeOf(failureOf(APIClient(base).requestVoid(QStringLiteral("/app/logout"), QStringLiteral("POST"))));
            QCOMPARE(outcome.kind, QStringLiteral("invalidURL"));
        }
        QVERIFY(m_backend->requests().isEmpty());
        QVERIFY(ClientLog::read().isEmpty());
    }

    void rejectedTokenEndsSessionOnce()
    {
        // The application state's rule: end the session only for the current token.
        QString currentToken = QStringLiteral("tok-1");
        int sessionsEnded = 0;
        // The return value decides how the rejected call ends. With true the rejection is dealt
        // with and the call ends as cancelled; with false the caller gets the original error.
        AuthenticationInvalidationCenter::shared().handler = [&](const QString &rejected) {
            // Has to come before the comparison. With no session, "tok-9" would differ from the
            // empty current token, and the handler would return true and hide the error expected
            // at the end of this test.
            if (currentToken.isEmpty())
                return false;
            // The rejected token belongs to an earlier session. The call still ends silently, but
            // the current session is left alone.
            if (rejected != currentToken)
                return true;
            currentToken.clear();
            ++sessionsEnded;
            return true;
        };
        // The two routes stand for the two ways a server rejects a token: HTTP status 401 here,
        // and code 5001 inside the envelope on the next route.
        m_backend->route("/app/a", [](const HttpRecordedRequest &) { return FakeBackend::fail(401, {}, {}, 401); });
        m_backend->route("/app/b", [](const HttpRecordedRequest &) { return FakeBackend::fail(5001, QStringLiteral("登录失效")); });

        // A storm of concurrent calls with the same token: all end silently, the session ends once.
        std::vector<QCoro::Task<QJsonValue>> calls;
        // Even numbers go to /app/b and odd ones to /app/a, three calls each. QCoro tasks start
        // running when they are created, so all six are under way before the first is waited for.
        for (int i = 0; i < 6; ++i)
            calls.push_back(client().requestJson(i % 2 ? QStringLiteral("/app/a") : QStringLiteral("/app/b"), QStringLiteral("POST")));
        for (auto &call : calls)
            QCOMPARE(outcomeOf(failureOf(std::move(call))).kind, QStringLiteral("cancelled"));
        // Six rejections arrive, but the first clears the current token, so the session cannot be
        // ended a second time.
        QCOMPARE(sessionsEnded, 1);
        QCOMPARE(AuthenticationInvalidationCenter::shared().lastHandledRejectedToken, std::optional<QString>(QStringLiteral("tok-1")));

        // A new session; a late rejection of the old token ends only its own call.
        currentToken = QStringLiteral("tok-2");
        // The result looks the same to the caller as in the storm above. The difference is in the
        // next two checks: tok-2 is still current and the counter still reads 1.
        QCOMPARE(outcomeOf(failureOf(client(QStringLiteral("tok-1")).requestJson(QStringLiteral("/app/a"), QStringLiteral("POST")))).kind,
                 QStringLiteral("cancelled"));
        QCOMPARE(currentToken, QStringLiteral("tok-2"));
        QCOMPARE(sessionsEnded, 1);

        // Without any session a rejection of an unknown token is a plain error.
        currentToken.clear();
        // The handler returns false here, so the HTTP 401 reaches the caller as an ordinary error.
        const Outcome outcome = outcomeOf(failureOf(client(QStringLiteral("tok-9")).requestJson(QStringLiteral("/app/a"), QStringLiteral("POST"))));
        QCOMPARE(outcome.kind, QStringLiteral("http"));
        QCOMPARE(outcome.code, 401);
    }

    void handlerIsAskedFromWorkerThreads()
    {
        // Calls on a worker thread reach the centre on the UI thread.
        int reports = 0;
        AuthenticationInvalidationCenter::shared().handler = [&](const QString &) {
            Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
            ++reports;
            return true;
        };
        m_backend->route("/app/a", [](const HttpRecordedRequest &) { return FakeBackend::fail(401, {}, {}, 401); });
        QThread worker;
        worker.start();
        // Gives invokeMethod a receiver living on the worker, so the lambda is queued there and
        // run by that thread's event loop.
        QObject context;
        context.moveToThread(&worker);
        std::atomic<bool> cancelled{false};
        // Copied on this thread, so the worker does not touch the backend object.
        const QUrl base = m_backend->baseURL();
        QMetaObject::invokeMethod(&context, [&] {
            try {
                waitForTask(APIClient(base, QStringLiteral("tok-w")).requestJson(QStringLiteral("/app/a"), QStringLiteral("POST")));
            } catch (const CancellationError &) {
                cancelled = true;
            } catch (...) {
            }
            // Ends the worker's event loop whatever the outcome was. Without it the wait below
            // would run to its limit.
            worker.quit();
        });
        // Keeps this thread's event loop turning while it waits. A plain worker.wait() would block
        // the thread the handler has to run on, and the call could never finish. The worker also
        // uses local variables by reference, so it must be done before they go.
        QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), 20000);
        QVERIFY(cancelled);
        QCOMPARE(reports, 1);
    }

    // The answer is held back for 3000 ms against a limit of 300 ms. The time-out is reported as a
    // network failure and not as a cancellation, so the user gets the network message and not the
    // fallback "f".
    void timeoutIsANetworkError()
    {
        APIClient::setTransferTimeoutForTesting(300);
        HttpResponse slow = FakeBackend::ok();
        slow.delayMs = 3000;
        m_backend->script("/app/slow", slow);
        const std::exception_ptr failure = failureOf(client().requestJson(QStringLiteral("/app/slow"), QStringLiteral("POST")));
        const Outcome outcome = outcomeOf(failure);
        QCOMPARE(outcome.kind, QStringLiteral("network"));
        QCOMPARE(UserFacingErrorMapper::message(failure, QStringLiteral("f")), QStringLiteral("网络请求失败，请检查网络后重试"));
        QVERIFY(ClientLog::read().contains(QStringLiteral("[APIClient] [transport] TimeoutError: The request timed out.")));
    }

    void cancellationIsSilent()
    {
        HttpResponse slow = FakeBackend::ok();
        slow.delayMs = 3000;
        m_backend->script("/app/slow", slow);
        CancellationToken token;
        // The lambda holds a copy of the token. Copies share one state, so cancelling the copy
        // ends the call that was given the original.
        QTimer::singleShot(100, [token] { token.cancel(); });
        const std::exception_ptr failure =
            failureOf(client().requestJson(QStringLiteral("/app/slow"), QStringLiteral("POST"), std::nullopt, {}, token));
        QCOMPARE(outcomeOf(failure).kind, QStringLiteral("cancelled"));
        // An empty text tells the interface to show nothing, and the unused fallback "f" proves
        // that it was chosen on purpose.
        QCOMPARE(UserFacingErrorMapper::message(failure, QStringLiteral("f")), QString());
        QVERIFY(ClientLog::read().isEmpty());

        // A token cancelled before the call sends nothing.
        m_backend->clearRequests();
        // Uses the same token again. It stays cancelled, so the call ends before a request is
        // made.
        QCOMPARE(outcomeOf(failureOf(client().requestJson(QStringLiteral("/app/x"), QStringLiteral("POST"), std::nullopt, {}, token))).kind,
                 QStringLiteral("cancelled"));
        QVERIFY(m_backend->requests().isEmpty());
    }

    void tlsNeedsATrustedAuthority()
    {
        FakeBackend secure;
        secure.useTls();
        QVERIFY(secure.start());
        QCOMPARE(secure.baseURL().scheme(), QStringLiteral("https"));
        const APIClient client(secure.baseURL());

        // The test authority is not trusted by default: the certificate check refuses the server.
        Outcome outcome = outcomeOf(failureOf(client.requestVoid(QStringLiteral("/app/thing"), QStringLiteral("POST"))));
        QCOMPARE(outcome.kind, QStringLiteral("network"));
        // The handshake fails before any HTTP is spoken, so the server has no request to record.
        QVERIFY(secure.requests().isEmpty());
        QVERIFY(ClientLog::read().contains(QStringLiteral("[APIClient] [transport] QNetworkReply::SslHandshakeFailedError")));

        // Trusting it, as only tests do, lets the same call through.
        const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
        // The default configuration is shared by the whole process, so the authority is added to a
        // copy and the original is kept for putting back.
        QSslConfiguration withAuthority = original;
        withAuthority.addCaCertificate(TestCertificates::authority());
        QSslConfiguration::setDefaultConfiguration(withAuthority);
        secure.script("/app/thing", FakeBackend::ok());
        // A manager of its own: the first one keeps the refused connection's settings for a while.
        QNetworkAccessManager manager;
        const APIClient trusting(secure.baseURL(), std::nullopt, &manager);
        const std::exception_ptr failure =
            failureOf(trusting.requestVoid(QStringLiteral("/app/thing"), QStringLiteral("POST")));
        // Restored before the result is checked, because a failing check returns at once and would
        // leave the test authority in place for later tests.
        QSslConfiguration::setDefaultConfiguration(original);
        QVERIFY2(!failure, qPrintable(outcomeOf(failure).message));
        QCOMPARE(secure.requestsTo("/app/thing").size(), 1);
    }

    // The rule in one line: absent or null is accepted, present but unreadable is refused. A
    // readable code of 200 does not make up for an unreadable flag.
    void unreadableEnvelopeIsRefusedAndLogged_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refused");
        QTest::newRow("code and flag unreadable") << QByteArray(R"({"code":"OK","success":"maybe"})") << true;
        QTest::newRow("code unreadable, no flag") << QByteArray(R"({"code":{"v":200}})") << true;
        QTest::newRow("flag unreadable, no code") << QByteArray(R"({"success":1.5})") << true;
        QTest::newRow("readable code, unreadable flag") << QByteArray(R"({"code":200,"success":"maybe"})") << true;
        QTest::newRow("no code, no flag") << QByteArray(R"({})") << false;
        QTest::newRow("null code and flag") << QByteArray(R"({"code":null,"success":null})") << false;
        QTest::newRow("normal envelope") << QByteArray(R"({"code":200,"success":true})") << false;
    }
    void unreadableEnvelopeIsRefusedAndLogged()
    {
        // A write: the status envelope alone decides whether it happened.
        QFETCH(QByteArray, body);
        QFETCH(bool, refused);
        m_backend->script("/app/cvLiveRecord/finishLive/1", HttpResponse::json(body));
        const Outcome outcome =
            outcomeOf(failureOf(client().requestVoid(QStringLiteral("/app/cvLiveRecord/finishLive/1"), QStringLiteral("POST"))));
        QCOMPARE(outcome.kind, refused ? QStringLiteral("business") : QStringLiteral("ok"));
        const QString log = ClientLog::read();
        // The line names the path of the call, so the log shows which operation was refused.
        // Accepted envelopes must leave the log completely empty.
        QCOMPARE(log.contains(QStringLiteral("[APIClient] [envelope] Envelope refused: unreadable code or success flag "
                                             "for /api/app/cvLiveRecord/finishLive/1")),
                 refused);
        QCOMPARE(log.isEmpty(), !refused);
    }

    // The code arrives as text with spaces around it and a zero fraction, and is still recognised
    // as 5001. With a token present this is a rejected session, while the same code without a
    // token is a plain business error in successRule.
    void textCode5001EndsTheSession()
    {
        QStringList reported;
        AuthenticationInvalidationCenter::shared().handler = [&](const QString &rejected) {
            reported.append(rejected);
            return true;
        };
        m_backend->script("/app/x", HttpResponse::json(R"({"code":" 5001.0 ","msg":"登录失效"})"));
        QCOMPARE(outcomeOf(failureOf(client().requestVoid(QStringLiteral("/app/x"), QStringLiteral("POST")))).kind,
                 QStringLiteral("cancelled"));
        QCOMPARE(reported, QStringList{QStringLiteral("tok-1")});
    }

    // The server sees every request that reaches it; a dropped connection must not bring a second.
    void oneCallIsOneRequest_data()
    {
        QTest::addColumn<QByteArray>("partialAnswer");
        QTest::addColumn<bool>("keptAlive");
        QTest::addColumn<bool>("withBody");
        for (const bool withBody : {true, false}) {
            const char *suffix = withBody ? ", with a body" : ", without a body";
            QTest::addRow("dropped before the answer%s", suffix) << QByteArray() << false << withBody;
            QTest::addRow("dropped after the status line%s", suffix) << QByteArray("HTTP/1.1 200 OK\r\n") << false << withBody;
            // Announces 40 bytes but delivers only the 4 bytes {"co before the connection drops,
            // so the body is cut off and must not be taken for a complete answer.
            QTest::addRow("dropped after the headers%s", suffix)
                << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 40\r\n\r\n{\"co")
                << false << withBody;
            // A reused connection that closes before any answer is the case in which HTTP stacks
            // commonly try again by themselves. For a POST that could carry out the operation
            // twice.
            QTest::addRow("dropped on a kept-alive connection%s", suffix) << QByteArray() << true << withBody;
        }
    }
    void oneCallIsOneRequest()
    {
        QFETCH(QByteArray, partialAnswer);
        QFETCH(bool, keptAlive);
        QFETCH(bool, withBody);
        QNetworkAccessManager manager; // its own connections, so that "kept alive" is this test's
        const APIClient client(m_backend->baseURL(), QStringLiteral("tok-1"), &manager);
        const QString path = QStringLiteral("/app/cvLiveRecord/startLive");
        const std::optional<QJsonValue> body =
            withBody ? std::optional<QJsonValue>(QJsonObject{{"roomId", "1"}}) : std::nullopt;
        // A first successful call leaves an open connection in this test's own manager, which the
        // second call can reuse. It also counts as a request, hence the 2 in the final check.
        if (keptAlive) {
            m_backend->script("/app/cvLiveRecord/startLive", FakeBackend::ok(QJsonObject{}));
            QVERIFY(!failureOf(client.requestJson(path, QStringLiteral("POST"), body)));
        }
        HttpResponse dropped;
        dropped.dropConnection = true;
        dropped.partialAnswer = partialAnswer;
        m_backend->script("/app/cvLiveRecord/startLive", dropped);
        // Were the request sent again, the double's own route would answer it with success.
        m_backend->route("/app/cvLiveRecord/startLive", [](const HttpRecordedRequest &) { return FakeBackend::ok(QJsonObject{}); });
        const Outcome outcome = outcomeOf(failureOf(client.requestJson(path, QStringLiteral("POST"), body)));
        QCOMPARE(outcome.kind, QStringLiteral("network"));
        // Anything sent again would arrive within this wait.
        QTest::qWait(300);
        // One request for the dropped call, plus the warm-up call when the connection was kept
        // alive.
        QCOMPARE(m_backend->requestsTo("/app/cvLiveRecord/startLive").size(), keptAlive ? 2 : 1);
        QVERIFY(ClientLog::read().contains(QStringLiteral("[APIClient] [transport] QNetworkReply::RemoteHostClosedError")));
    }

    // 307 and 308 matter most here, because following them means repeating the method and the
    // body, which in this test holds a login and a password.
    void redirectsAreNotFollowed_data()
    {
        QTest::addColumn<int>("status");
        for (const int status : {301, 302, 303, 307, 308})
            QTest::addRow("%d", status) << status;
    }
    void redirectsAreNotFollowed()
    {
        QFETCH(int, status);
        // A second server that would accept the redirected call with a success. Its empty request
        // list proves that nothing went there, and the success answer would also change the
        // outcome.
        HttpTestServer elsewhere;
        QVERIFY(elsewhere.listen());
        elsewhere.setHandler([](const HttpRecordedRequest &) { return HttpResponse::json(R"({"code":200,"data":{}})"); });
        HttpResponse redirect;
        redirect.status = status;
        redirect.headers.append({"Location", elsewhere.baseAddress() + "/api/app/accountLogin"});
        m_backend->script("/app/accountLogin", redirect);
        const Outcome outcome = outcomeOf(failureOf(client().requestJson(
            QStringLiteral("/app/accountLogin"), QStringLiteral("POST"), QJsonObject{{"username", "u"}, {"password", "p"}})));
        QCOMPARE(outcome.kind, QStringLiteral("http"));
        QCOMPARE(outcome.code, status);
        // Leaves time for a late follow-up request to arrive, so the empty list is not just the
        // result of looking too early.
        QTest::qWait(200);
        QVERIFY(elsewhere.requests().isEmpty());
        QCOMPARE(m_backend->requestsTo("/app/accountLogin").size(), 1);
    }

    // Both forms of rejection are covered, since either one leads to the handler being asked.
    void cancellationWhileTheHandlerDecides_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("HTTP 401") << QByteArray("{}") << 401;
        QTest::newRow("code 5001") << QByteArray(R"({"code":5001,"msg":"登录失效"})") << 200;
    }
    void cancellationWhileTheHandlerDecides()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        CancellationToken cancellation;
        // The handler keeps the session and, while it decides, the caller gives up.
        const AuthenticationInvalidationHandler handler = coroutineLambda([cancellation](QString) -> QCoro::Task<bool> {
            // Cancels while the client is waiting for this answer. False alone would give an
            // "http" or "business" error, so the expected "cancelled" shows that the token is
            // looked at again after the handler returns.
            cancellation.cancel();
            co_return false;
        });
        m_backend->script("/app/x", HttpResponse::json(body, status));
        const APIClient client(m_backend->baseURL(), QStringLiteral("tok-1"), nullptr, handler);
        const Outcome outcome = outcomeOf(
            failureOf(client.requestJson(QStringLiteral("/app/x"), QStringLiteral("POST"), std::nullopt, {}, cancellation)));
        QCOMPARE(outcome.kind, QStringLiteral("cancelled"));
    }

    void unreadableDataIsLoggedByPath()
    {
        // The first entry is valid and the second has a number for its name, so the logged path
        // must carry the index 1. The number is distinctive enough to be searched for in the log.
        m_backend->script("/app/list", FakeBackend::ok(QJsonArray{QJsonObject{{"name", "a"}}, QJsonObject{{"name", 987654321}}}));
        const Outcome outcome =
            outcomeOf(failureOf(client().request<QList<Named>>(QStringLiteral("/app/list"), QStringLiteral("POST"))));
        QCOMPARE(outcome.kind, QStringLiteral("empty"));
        const QString log = ClientLog::read();
        QVERIFY2(log.contains(QStringLiteral("[APIClient] [decode] Unreadable data at data[1].name (type mismatch, expected "
                                             "String) for /api/app/list")),
                 qPrintable(log));
        // The log may say where the data failed and which type was expected, but not the value
        // itself, which could be user data.
        QVERIFY(!log.contains(QStringLiteral("987654321")));
    }

    // The value is searched for no-store as one directive in a list, ignoring case, while the
    // header name must be spelled exactly Cache-Control. Only a match changes the load policy.
    void cacheControlFromTheCaller_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("bypassesCaches");
        QTest::newRow("no-store") << "Cache-Control" << "no-store" << true;
        QTest::newRow("no-store in capitals among others") << "Cache-Control" << "max-age=0, NO-STORE" << true;
        QTest::newRow("another directive") << "Cache-Control" << "no-cache" << false;
        QTest::newRow("lower-case name") << "cache-control" << "no-store" << false;
        QTest::newRow("no such header") << "X-Other" << "no-store" << false;
    }
    void cacheControlFromTheCaller()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, bypassesCaches);
        m_backend->script("/app/x", FakeBackend::ok(QJsonObject{}));
        RecordingManager manager;
        const APIClient recorded(m_backend->baseURL(), QStringLiteral("tok-1"), &manager);
        QVERIFY(!failureOf(recorded.requestJson(QStringLiteral("/app/x"), QStringLiteral("POST"), std::nullopt, {{name, value}})));
        QCOMPARE(manager.created.size(), 1);
        // An unset attribute would read as 0, which is AlwaysNetwork, so the rows expecting
        // PreferNetwork also prove that the client sets the attribute itself.
        const auto policy = manager.created[0].attribute(QNetworkRequest::CacheLoadControlAttribute).toInt();
        QCOMPARE(policy, bypassesCaches ? int(QNetworkRequest::AlwaysNetwork) : int(QNetworkRequest::PreferNetwork));
        // The caller's header itself goes out as given.
        QCOMPARE(m_backend->requestsTo("/app/x").value(0).header(name.toUtf8()), value.toUtf8());
    }

    // The time-out counts silence and not duration. In the steady row, 20 pieces at 100 ms take
    // about 2 s against a limit of 1 s and still succeed. In the other row the last piece comes
    // after about 300 ms and the silence that follows ends the call.
    void idleTimeout_data()
    {
        QTest::addColumn<int>("stallAfter");
        QTest::addColumn<QString>("kind");
        QTest::newRow("steady body longer than the time-out") << -1 << "ok";
        QTest::newRow("body that stops moving") << 3 << "network";
    }
    void idleTimeout()
    {
        QFETCH(int, stallAfter);
        QFETCH(QString, kind);
        // The whole transfer takes about twice the time-out; only silence may end it.
        APIClient::setTransferTimeoutForTesting(1000);
        TrickleServer server;
        server.pieces = 20;
        server.intervalMs = 100;
        server.stallAfter = stallAfter;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // Filled from inside the coroutine, because failureOf drops results. It stays empty when
        // the download fails, so it is read only in the "ok" branch.
        std::optional<APIDownload> file;
        // The coroutine uses the locals of this function by reference. That holds because
        // failureOf does not return before the coroutine has ended.
        const std::exception_ptr failure = failureOf(coroutineLambda([&]() -> QCoro::Task<void> {
            auto downloading = APIClient(server.baseURL()).download(QStringLiteral("/app/export/1"), QStringLiteral("POST"));
            file = co_await std::move(downloading);
        })());
        const Outcome outcome = outcomeOf(failure);
        QCOMPARE(outcome.kind, kind);
        if (kind == u"ok") {
            QCOMPARE(file->data, server.body());
            QVERIFY(ClientLog::read().isEmpty());
        } else {
            QVERIFY(ClientLog::read().contains(QStringLiteral("[APIClient] [transport] TimeoutError: The request timed out.")));
        }
    }

    // An answer that keeps moving, however slowly, still ends at the call's overall bound.
    void tricklingAnswerHasABound()
    {
        // Only the overall bound is shortened. The limit on silence keeps its 60 s from init and
        // pieces arrive every 10 ms, so nothing else can end this call.
        APIClient::setCallTimeoutForTesting(500);
        TrickleServer server;
        // At 10 ms a piece the whole body would take about 1000 s, far past the bound of half a
        // second.
        server.pieces = 100'000;
        server.intervalMs = 10;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const std::exception_ptr failure = failureOf(coroutineLambda([&]() -> QCoro::Task<void> {
            auto downloading = APIClient(server.baseURL()).download(QStringLiteral("/app/export/1"), QStringLiteral("POST"));
            co_await std::move(downloading);
        })());
        QCOMPARE(outcomeOf(failure).kind, QStringLiteral("network"));
        QCOMPARE(UserFacingErrorMapper::message(failure, QStringLiteral("f")), QStringLiteral("网络请求失败，请检查网络后重试"));
        // The text names the overall bound in seconds, 500 ms as 0.5 s, which tells this end apart
        // from the silence time-out and its "The request timed out."
        QVERIFY(ClientLog::read().contains(
            QStringLiteral("[APIClient] [transport] TimeoutError: The answer did not end within 0.5 s.")));
    }

    void cancellationFromAnotherThread()
    {
        HttpResponse slow = FakeBackend::ok();
        slow.delayMs = 20000;
        m_backend->script("/app/slow", slow);
        CancellationToken token;
        // Not joinable until the server reports a request. The connection below fires once only,
        // since assigning to a thread that is still joinable would end the program.
        std::thread canceller;
        // Cancel from a thread of its own once the request is on the server.
        connect(&m_backend->server(), &HttpTestServer::requestReceived, this,
                [&] { canceller = std::thread([token] { token.cancel(); }); }, Qt::SingleShotConnection);
        const std::exception_ptr failure =
            failureOf(client().requestJson(QStringLiteral("/app/slow"), QStringLiteral("POST"), std::nullopt, {}, token));
        // Joined before the checks, because a failing check returns and destroying a joinable
        // std::thread terminates the process. The test of joinable() covers the case that no
        // request arrived.
        if (canceller.joinable())
            canceller.join();
        QCOMPARE(outcomeOf(failure).kind, QStringLiteral("cancelled"));
        QCOMPARE(m_backend->requestsTo("/app/slow").size(), 1);
        QVERIFY(ClientLog::read().isEmpty());
    }

    // A download judges the answer by its content type as well. File bytes are handed over as they
    // are, while a JSON answer is read as an envelope that can carry the server's refusal.
    void downloads()
    {
        HttpResponse file;
        file.body = QByteArray("PK\x03\x04 sheet");
        // The name is percent-encoded UTF-8: %E6%89%B9 is 批 and %E6%AC%A1 is 次, so the suggested
        // file name must come out as 批次.xlsx.
        file.headers = {{"Content-Type", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
                        {"Content-Disposition", "attachment; filename*=UTF-8''%E6%89%B9%E6%AC%A1.xlsx"}};
        m_backend->script("/app/export/1", file);
        const APIDownload download = waitForTask(client().download(QStringLiteral("/app/export/1"), QStringLiteral("POST")));
        QCOMPARE(download.data, file.body);
        QCOMPARE(download.suggestedFilename, std::optional<QString>(QStringLiteral("批次.xlsx")));
        const HttpRecordedRequest sent = m_backend->requestsTo("/app/export/1").value(0);
        QCOMPARE(sent.header("Accept"),
                 QByteArray("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet,application/octet-stream"));
        QVERIFY(!sent.hasHeader("Content-Type"));

        HttpResponse refused = HttpResponse::json(R"({"code":500,"msg":"导出失败"})");
        // The charset parameter is part of the case: the type must still be recognised as JSON, or
        // the error text would be handed over as a file. The 500 expected below is the envelope's
        // code, so the kind is "business" and not "http".
        refused.headers = {{"Content-Type", "application/json;charset=UTF-8"}};
        m_backend->script("/app/export/1", refused);
        Outcome outcome = outcomeOf(failureOf(client().download(QStringLiteral("/app/export/1"), QStringLiteral("POST"))));
        QCOMPARE(outcome.kind, QStringLiteral("business"));
        QCOMPARE(outcome.code, 500);
        QCOMPARE(outcome.message, QStringLiteral("导出失败"));

        // A success envelope is no file, so it is an invalid response here although requestVoid
        // would accept it. JSON that cannot be parsed ends the same way and not as "decoding".
        m_backend->script("/app/export/1", HttpResponse::json(R"({"code":200,"success":true})"));
        QCOMPARE(outcomeOf(failureOf(client().download(QStringLiteral("/app/export/1"), QStringLiteral("POST")))).kind,
                 QStringLiteral("invalidResponse"));
        m_backend->script("/app/export/1", HttpResponse::json("not json"));
        QCOMPARE(outcomeOf(failureOf(client().download(QStringLiteral("/app/export/1"), QStringLiteral("POST")))).kind,
                 QStringLiteral("invalidResponse"));
        // The type is right but the body has no bytes, which is reported as "empty" so that the
        // caller does not save a file of zero length.
        HttpResponse empty;
        empty.headers = {{"Content-Type", "application/octet-stream"}};
        m_backend->script("/app/export/1", empty);
        QCOMPARE(outcomeOf(failureOf(client().download(QStringLiteral("/app/export/1"), QStringLiteral("POST")))).kind,
                 QStringLiteral("empty"));
    }
};

// Placed inside the namespace so that the class name is found without a qualifier. The class uses
// Q_OBJECT in a source file and not in a header, which is why the generated moc code is included
// at the very end, after the full definition.
NIMBREL_TEST_GUILESS_MAIN(APIClientTest)

} // namespace tst_api_client

#include "tst_api_client.moc"
