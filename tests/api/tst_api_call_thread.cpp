#include "FakeBackend.h"
#include "TestCertificates.h"
#include "api/APICallThread.h"
#include "api/APIClient.h"
#include "api/APIError.h"
#include "api/AppDiagnostics.h"
#include "api/ClientConfiguration.h"
#include "support/ClientLog.h"
#include "api/KeptAliveHttp.h"
#include "core/AppError.h"
#include "support/TaskWait.h"

#include <QDir>
#include <QJsonDocument>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include "runner/TestRegistry.h"

// The API client's calls made on the API call thread: the same answers and failures as through
// Qt's network manager, on connections kept alive between calls.
namespace tst_api_call_thread {

namespace {
struct Outcome {
    QString kind; // "ok", "http", "network", "business", "decoding", "cancelled", "other"
    int code = -1;
    QString message;
    QJsonValue data;
};

// Runs one JSON call on the call thread and says how it ended.
Outcome onCallThread(APIClient client, QString path, std::optional<QJsonValue> body = std::nullopt,
                     CancellationToken token = CancellationToken::none())
{
    Outcome outcome;
    try {
        outcome.data = waitForTask(APICallThread::run(std::function<QCoro::Task<QJsonValue>()>(
            [client, path, body, token] { return client.requestJson(path, QStringLiteral("POST"), body, {}, token); })));
        outcome.kind = QStringLiteral("ok");
    } catch (const CancellationError &) {
        outcome.kind = QStringLiteral("cancelled");
    } catch (const APIError &error) {
        switch (error.kind()) {
        case APIError::Kind::httpStatus: outcome = {QStringLiteral("http"), error.statusCode()}; break;
        case APIError::Kind::network: outcome = {QStringLiteral("network"), -1, error.message()}; break;
        case APIError::Kind::business: outcome = {QStringLiteral("business"), int(error.code().value_or(-1)), error.message()}; break;
        case APIError::Kind::decodingResponse: outcome = {QStringLiteral("decoding"), -1, error.message()}; break;
        default: outcome.kind = QStringLiteral("other"); break;
        }
    } catch (...) {
        outcome.kind = QStringLiteral("other");
    }
    return outcome;
}

int idleConnectionsOnCallThread()
{
    return waitForTask(APICallThread::run(std::function<QCoro::Task<int>()>(
        []() -> QCoro::Task<int> { co_return KeptAliveHttp::idleConnectionCount(); })));
}

KeptAliveHttp::Response sentOnCallThread(const QUrl &url)
{
    return waitForTask(APICallThread::run(std::function<QCoro::Task<KeptAliveHttp::Response>()>([url] {
        return KeptAliveHttp::send(KeptAliveHttp::Request{url, "GET", {}, {}});
    })));
}

// Answers every request with the raw bytes it is given, then closes (or keeps) the connection.
// With `piece` set, the answer goes out in pieces of that size, each written once the one before
// has left. With `trickle` set, those bytes follow the answer again and again, every 10 ms, on a
// connection kept open.
class RawServer : public QTcpServer {
public:
    QByteArray answer;
    bool closeAfter = true;
    qsizetype piece = 0;
    QByteArray trickle;
    int requests = 0;

    RawServer() { connect(this, &QTcpServer::newConnection, this, &RawServer::acceptAll); }
    QUrl baseURL() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(serverPort())); }

private:
    void acceptAll()
    {
        while (QTcpSocket *socket = nextPendingConnection()) {
            auto received = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                *received += socket->readAll();
                if (!received->contains("\r\n\r\n"))
                    return;
                received->clear();
                ++requests;
                if (!trickle.isEmpty()) {
                    socket->write(answer);
                    auto *timer = new QTimer(socket);
                    connect(timer, &QTimer::timeout, socket, [this, socket] { socket->write(trickle); });
                    timer->start(10);
                    return;
                }
                if (piece <= 0) {
                    socket->write(answer);
                    if (closeAfter)
                        socket->disconnectFromHost();
                    return;
                }
                auto sent = std::make_shared<qsizetype>(0);
                const auto next = [this, socket, sent] {
                    if (socket->bytesToWrite() > 0)
                        return;
                    if (*sent >= answer.size()) {
                        if (closeAfter)
                            socket->disconnectFromHost();
                        return;
                    }
                    const QByteArray part = answer.mid(*sent, piece);
                    *sent += part.size();
                    socket->write(part);
                };
                connect(socket, &QTcpSocket::bytesWritten, socket, next);
                next();
            });
        }
    }
};
} // namespace

class APICallThreadTest : public QObject {
    Q_OBJECT

    FakeBackend *m_backend = nullptr;

    APIClient client(std::optional<QString> token = QStringLiteral("tok-1")) const
    {
        return APIClient(m_backend->baseURL(), token);
    }

private Q_SLOTS:
    void init()
    {
        m_backend = new FakeBackend(this);
        QVERIFY(m_backend->start());
        APIClient::setTransferTimeoutForTesting(60'000);
        APIClient::setCallTimeoutForTesting(300'000);
        ClientLog::clear();
    }
    void cleanup()
    {
        delete m_backend;
        m_backend = nullptr;
        APIClient::setTransferTimeoutForTesting(60'000);
        APIClient::setCallTimeoutForTesting(300'000);
    }

    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::newRow("accepted") << 200 << QByteArray(R"({"code":200,"success":true,"data":[{"jobId":"j"}]})") << "ok" << -1;
        QTest::newRow("business error") << 200 << QByteArray(R"({"code":409,"msg":"已完成"})") << "business" << 409;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << "decoding" << -1;
        QTest::newRow("HTTP 500") << 500 << QByteArray("{}") << "http" << 500;
        QTest::newRow("HTTP 404") << 404 << QByteArray("{}") << "http" << 404;
        // A redirect is a failed call: nothing follows it.
        QTest::newRow("redirect") << 307 << QByteArray() << "http" << 307;
        QTest::newRow("no content") << 204 << QByteArray() << "decoding" << -1;
    }
    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, kind);
        QFETCH(int, code);
        HttpTestServer elsewhere;
        QVERIFY(elsewhere.listen());
        HttpResponse response = HttpResponse::json(body, status);
        if (status == 204)
            response.headers.clear();
        if (status == 307)
            response.headers.append(std::pair<QByteArray, QByteArray>("Location", elsewhere.baseAddress() + "/api/app/cvLiveTag/printLiveTagV3"));
        m_backend->script("/app/cvLiveTag/printLiveTagV3", response);
        const Outcome outcome = onCallThread(client(), QStringLiteral("/app/cvLiveTag/printLiveTagV3"), QJsonObject{{"a", 1}});
        QCOMPARE(outcome.kind, kind);
        QCOMPARE(outcome.code, code);
        if (kind == u"ok")
            QCOMPARE(outcome.data, QJsonValue(QJsonArray{QJsonObject{{"jobId", "j"}}}));
        if (kind == u"http")
            QVERIFY(ClientLog::read().contains(QStringLiteral("[APIClient] [response] HTTP %1 for /api/app/cvLiveTag/printLiveTagV3").arg(status)));
        QTest::qWait(100);
        QVERIFY(elsewhere.requests().isEmpty());
        QCOMPARE(m_backend->requestsTo("/app/cvLiveTag/printLiveTagV3").size(), 1);
    }

    void requestOnTheWire()
    {
        m_backend->script("/app/cvLiveTag/printLiveTagV3", FakeBackend::ok(QJsonArray()));
        QCOMPARE(onCallThread(client(), QStringLiteral("/app/cvLiveTag/printLiveTagV3"), QJsonObject{{"userId", "10001"}}).kind,
                 QStringLiteral("ok"));
        const auto requests = m_backend->requestsTo("/app/cvLiveTag/printLiveTagV3");
        QCOMPARE(requests.size(), 1);
        const HttpRecordedRequest &request = requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/api/app/cvLiveTag/printLiveTagV3"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(request.header("X-NM-Danmu-Rule-Version"), QByteArray("3"));
        QVERIFY(request.hasHeader("X-NM-Client-Instance"));
        QCOMPARE(request.header("Host"), QByteArray("127.0.0.1:") + QByteArray::number(m_backend->baseURL().port()));
        QCOMPARE(QJsonDocument::fromJson(request.body).object(), (QJsonObject{{"userId", "10001"}}));
    }

    // Calls one after another share one connection; one the server closes is not used again.
    void connectionsAreKeptAlive()
    {
        m_backend->route("/app/a", [](const HttpRecordedRequest &) { return FakeBackend::ok(QJsonObject()); });
        for (int i = 0; i < 3; ++i)
            QCOMPARE(onCallThread(client(), QStringLiteral("/app/a")).kind, QStringLiteral("ok"));
        QCOMPARE(idleConnectionsOnCallThread(), 1);

        HttpResponse closing = FakeBackend::ok(QJsonObject());
        closing.headers.append(std::pair<QByteArray, QByteArray>("Connection", "close"));
        m_backend->script("/app/a", closing);
        QCOMPARE(onCallThread(client(), QStringLiteral("/app/a")).kind, QStringLiteral("ok"));
        QCOMPARE(idleConnectionsOnCallThread(), 0);
        QCOMPARE(onCallThread(client(), QStringLiteral("/app/a")).kind, QStringLiteral("ok"));
        QCOMPARE(m_backend->requestsTo("/app/a").size(), 5);
    }

    // A connection the server closed while it was idle is noticed before the next request goes
    // out: the call opens a new one and succeeds.
    void idleConnectionClosedByTheServer()
    {
        RawServer server;
        server.closeAfter = false;
        server.answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 22\r\n\r\n{\"code\":200,\"data\":{}}";
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QCOMPARE(onCallThread(APIClient(server.baseURL()), QStringLiteral("/app/a")).kind, QStringLiteral("ok"));
        QCOMPARE(idleConnectionsOnCallThread(), 1);
        for (QTcpSocket *socket : server.findChildren<QTcpSocket *>())
            socket->disconnectFromHost();
        QCOMPARE(onCallThread(APIClient(server.baseURL()), QStringLiteral("/app/a")).kind, QStringLiteral("ok"));
        QCOMPARE(server.requests, 2);
    }

    void oneCallIsOneRequest_data()
    {
        QTest::addColumn<QByteArray>("partialAnswer");
        QTest::addColumn<bool>("keptAlive");
        QTest::newRow("dropped before the answer") << QByteArray() << false;
        QTest::newRow("dropped after the status line") << QByteArray("HTTP/1.1 200 OK\r\n") << false;
        QTest::newRow("dropped in the body")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 40\r\n\r\n{\"co") << false;
        QTest::newRow("dropped on a kept-alive connection") << QByteArray() << true;
    }
    void oneCallIsOneRequest()
    {
        QFETCH(QByteArray, partialAnswer);
        QFETCH(bool, keptAlive);
        const QString path = QStringLiteral("/app/cvLiveTag/printLiveTagV3");
        if (keptAlive) {
            m_backend->script(path.toUtf8(), FakeBackend::ok(QJsonArray()));
            QCOMPARE(onCallThread(client(), path, QJsonObject{{"a", 1}}).kind, QStringLiteral("ok"));
        }
        HttpResponse dropped;
        dropped.dropConnection = true;
        dropped.partialAnswer = partialAnswer;
        m_backend->script(path.toUtf8(), dropped);
        // Were the request sent again, the double's own route would answer it.
        const Outcome outcome = onCallThread(client(), path, QJsonObject{{"a", 1}});
        QCOMPARE(outcome.kind, QStringLiteral("network"));
        QTest::qWait(300);
        QCOMPARE(m_backend->requestsTo(path.toUtf8()).size(), keptAlive ? 2 : 1);
        QVERIFY(ClientLog::read().contains(QStringLiteral("[APIClient] [transport] QNetworkReply::RemoteHostClosedError")));
    }

    void nobodyListens()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QUrl refusedBase(QStringLiteral("http://127.0.0.1:%1/api/").arg(closed.serverPort()));
        closed.close();
        QCOMPARE(onCallThread(APIClient(refusedBase), QStringLiteral("/app/x")).kind, QStringLiteral("network"));
        QVERIFY(ClientLog::read().contains(QStringLiteral("[APIClient] [transport] QNetworkReply::ConnectionRefusedError")));
    }

    void silenceEndsTheCall()
    {
        APIClient::setTransferTimeoutForTesting(300);
        HttpResponse slow = FakeBackend::ok();
        slow.delayMs = 3000;
        m_backend->script("/app/slow", slow);
        const Outcome outcome = onCallThread(client(), QStringLiteral("/app/slow"));
        QCOMPARE(outcome.kind, QStringLiteral("network"));
        QVERIFY(ClientLog::read().contains(QStringLiteral("[APIClient] [transport] TimeoutError: The request timed out.")));
    }

    // An answer that trickles in ends by a bound, with words in the log: interim answers are not
    // the answer, a protocol switch nobody asked for is refused, and a steady trickle of a body
    // ends at the call's overall bound.
    void tricklingAnswersEnd_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("trickle");
        QTest::addColumn<int>("idleMs");
        QTest::addColumn<int>("overallMs");
        QTest::addColumn<QString>("logged");
        const QByteArray processing = "HTTP/1.1 102 Processing\r\n\r\n";
        const QString idle = QStringLiteral("TimeoutError: The request timed out.");
        const QString overall = QStringLiteral("TimeoutError: The answer did not end within 0.3 s.");
        QTest::newRow("interim heads, idle bound") << QByteArray() << processing << 300 << 60'000 << idle;
        QTest::newRow("interim heads, overall bound") << QByteArray() << processing << 60'000 << 300 << overall;
        QTest::newRow("switching protocols, then silence")
            << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n")
            << QByteArray() << 60'000 << 60'000
            << QStringLiteral("QNetworkReply::ProtocolFailure: Switching protocols was not asked for");
        QTest::newRow("body a byte at a time") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n")
                                               << QByteArray("{") << 60'000 << 300 << overall;
    }
    void tricklingAnswersEnd()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, trickle);
        QFETCH(int, idleMs);
        QFETCH(int, overallMs);
        QFETCH(QString, logged);
        APIClient::setTransferTimeoutForTesting(idleMs);
        APIClient::setCallTimeoutForTesting(overallMs);
        RawServer server;
        server.answer = answer;
        server.trickle = trickle;
        server.closeAfter = false;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QCOMPARE(onCallThread(APIClient(server.baseURL()), QStringLiteral("/app/x")).kind, QStringLiteral("network"));
        QCOMPARE(server.requests, 1);
        QVERIFY2(ClientLog::read().contains(QStringLiteral("[APIClient] [transport] ") + logged), qPrintable(ClientLog::read()));
    }

    void cancellationIsSilent()
    {
        HttpResponse slow = FakeBackend::ok();
        slow.delayMs = 20000;
        m_backend->script("/app/slow", slow);
        CancellationToken token;
        connect(&m_backend->server(), &HttpTestServer::requestReceived, this, [token] { token.cancel(); },
                Qt::SingleShotConnection);
        QCOMPARE(onCallThread(client(), QStringLiteral("/app/slow"), std::nullopt, token).kind, QStringLiteral("cancelled"));
        QCOMPARE(m_backend->requestsTo("/app/slow").size(), 1);
        QVERIFY(ClientLog::read().isEmpty());
    }

    // What the server sends is checked against the limits before it is stored.
    void answerShapes_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("kind");
        const QByteArray envelope = R"({"code":200,"data":{"n":1}})";
        QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"cod\r\n")
                                        + QByteArray::number(envelope.size() - 5, 16) + "\r\n" + envelope.mid(5) + "\r\n0\r\n\r\n"
                                 << "ok";
        QTest::newRow("to the end of the connection") << QByteArray("HTTP/1.0 200 OK\r\n\r\n") + envelope << "ok";
        QTest::newRow("interim answer first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: ")
                   + QByteArray::number(envelope.size()) + "\r\n\r\n" + envelope
            << "ok";
        QTest::newRow("length beyond the limit") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n\r\n{") << "network";
        QTest::newRow("chunk beyond the limit") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffff\r\n{") << "network";
        QTest::newRow("two lengths") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}") << "network";
        QTest::newRow("head without end") << QByteArray("HTTP/1.1 200 OK\r\nX: ") + QByteArray(KeptAliveHttp::maxHeadBytes + 10, 'a')
                                          << "network";
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << "network";
    }
    void answerShapes()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, kind);
        RawServer server;
        server.answer = answer;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const Outcome outcome = onCallThread(APIClient(server.baseURL()), QStringLiteral("/app/x"));
        QCOMPARE(outcome.kind, kind);
        if (kind == u"ok")
            QCOMPARE(outcome.data, QJsonValue(QJsonObject{{"n", 1}}));
        QCOMPARE(server.requests, 1);
    }

    // An answer is read whatever its size up to the body limit, whether it arrives at once or in
    // pieces: the head limit counts the heads alone (interim answers' too), and a longer head is
    // still refused.
    void answersOfEverySize_data()
    {
        QTest::addColumn<QByteArray>("interim");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qsizetype>("bodySize");
        QTest::addColumn<qsizetype>("piece");
        QTest::addColumn<bool>("read");
        const QByteArray plain = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
        const QList<std::pair<const char *, qsizetype>> sizes{{"16 KiB", 16 * 1024},
                                                              {"64 KiB", 64 * 1024},
                                                              {"65 KiB", 65 * 1024},
                                                              {"100 KiB", 100 * 1024},
                                                              {"1 MiB", 1024 * 1024},
                                                              {"body limit", KeptAliveHttp::maxBodyBytes}};
        for (const auto &[name, size] : sizes) {
            QTest::addRow("%s at once", name) << QByteArray() << plain << size << qsizetype(0) << true;
            QTest::addRow("%s in pieces", name) << QByteArray() << plain << size << qsizetype(8 * 1024) << true;
        }
        // A head of exactly the limit, its blank line included, is read; one byte more is not.
        const auto headOf = [&plain](qsizetype size) -> QByteArray {
            const QByteArray filler = "X-Filler: ";
            // Its CRLF, the length line (28 bytes, below) and the blank line end the head.
            const qsizetype rest = size - plain.size() - filler.size() - 2 - 28 - 2;
            return plain + filler + QByteArray(rest, 'a') + "\r\n";
        };
        QTest::newRow("head at the limit, at once") << QByteArray() << headOf(KeptAliveHttp::maxHeadBytes)
                                                    << qsizetype(100 * 1024) << qsizetype(0) << true;
        QTest::newRow("head over the limit, at once") << QByteArray() << headOf(KeptAliveHttp::maxHeadBytes + 1)
                                                      << qsizetype(1024) << qsizetype(0) << false;
        QTest::newRow("head over the limit, in pieces") << QByteArray() << headOf(KeptAliveHttp::maxHeadBytes + 1)
                                                        << qsizetype(1024) << qsizetype(8 * 1024) << false;
        // Interim answers' heads count with the final head's: the exchange's heads together.
        const QByteArray processing = "HTTP/1.1 102 Processing\r\n\r\n";
        const QByteArray someInterim = processing.repeated(10);
        QTest::newRow("interim heads and head at the limit")
            << someInterim << headOf(KeptAliveHttp::maxHeadBytes - someInterim.size()) << qsizetype(1024)
            << qsizetype(0) << true;
        QTest::newRow("interim heads and head over the limit")
            << someInterim << headOf(KeptAliveHttp::maxHeadBytes - someInterim.size() + 1) << qsizetype(1024)
            << qsizetype(0) << false;
        const QByteArray endlessInterim = processing.repeated(4000);
        QTest::newRow("interim heads past the limit, at once") << endlessInterim << plain << qsizetype(1024)
                                                               << qsizetype(0) << false;
        QTest::newRow("interim heads past the limit, in pieces") << endlessInterim << plain << qsizetype(1024)
                                                                 << qsizetype(8 * 1024) << false;
    }
    void answersOfEverySize()
    {
        QFETCH(QByteArray, interim);
        QFETCH(QByteArray, head);
        QFETCH(qsizetype, bodySize);
        QFETCH(qsizetype, piece);
        QFETCH(bool, read);
        QByteArray body(bodySize, Qt::Uninitialized);
        for (qsizetype i = 0; i < bodySize; ++i)
            body[i] = char('a' + i % 26);
        // "Content-Length: " + ten digits + CRLF: 28 bytes, so that the head's size is known.
        const QByteArray length = "Content-Length: " + QByteArray::number(bodySize).rightJustified(10, '0') + "\r\n";
        RawServer server;
        server.answer = interim + head + length + "\r\n" + body;
        server.piece = piece;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const KeptAliveHttp::Response response = sentOnCallThread(server.baseURL());
        QCOMPARE(server.requests, 1);
        if (!read) {
            QVERIFY(response.failed);
            QCOMPARE(response.errorDescription, QStringLiteral("The answer is larger than allowed"));
            QVERIFY(response.body.isEmpty());
            return;
        }
        QVERIFY2(!response.failed, qPrintable(response.errorDescription));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body.size(), bodySize);
        QVERIFY(response.body == body);
    }

    void tlsNeedsATrustedAuthority()
    {
        FakeBackend secure;
        secure.useTls();
        QVERIFY(secure.start());
        Outcome outcome = onCallThread(APIClient(secure.baseURL()), QStringLiteral("/app/thing"));
        QCOMPARE(outcome.kind, QStringLiteral("network"));
        QVERIFY(secure.requests().isEmpty());
        QVERIFY(ClientLog::read().contains(QStringLiteral("[APIClient] [transport] QNetworkReply::SslHandshakeFailedError")));

        const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
        QSslConfiguration withAuthority = original;
        withAuthority.addCaCertificate(TestCertificates::authority());
        QSslConfiguration::setDefaultConfiguration(withAuthority);
        secure.route("/app/thing", [](const HttpRecordedRequest &) { return FakeBackend::ok(QJsonObject()); });
        outcome = onCallThread(APIClient(secure.baseURL()), QStringLiteral("/app/thing"));
        QCOMPARE(outcome.kind, QStringLiteral("ok"));
        outcome = onCallThread(APIClient(secure.baseURL()), QStringLiteral("/app/thing"));
        QSslConfiguration::setDefaultConfiguration(original);
        QCOMPARE(outcome.kind, QStringLiteral("ok"));
        QCOMPARE(secure.requestsTo("/app/thing").size(), 2);
    }
};

NIMBREL_TEST_GUILESS_MAIN(APICallThreadTest)

} // namespace tst_api_call_thread

#include "tst_api_call_thread.moc"
