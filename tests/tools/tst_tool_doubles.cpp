// The double programs that scripts/run starts: they come up, answer as the services would, and
// the capture console started from the application counts every comment the TikTok double sent.
#include "FakeBackend.h"
#include "FakeShopee.h"
#include "TestCertificates.h"
#include "capture/OverseasCommentAdapter.h"
#include "capture/shopee/ShopeeLocalLiveReceiver.h"
#include "core/AppText.h"
#include "live/LiveCommentRules.h"
#include "models/DashboardModels.h"
#include "models/LiveType.h"
#include "support/BrowserLimits.h"
#include "support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"
#include <QUrlQuery>

namespace tst_tool_doubles {

namespace {
// A ceiling, not a pause: the waits that use it poll and go on as soon as their condition holds,
// so only a failing run spends the full minute.
constexpr int waitMs = 60'000;

// A double program and what it printed about itself ("key value" lines).
class DoubleProcess {
public:
    explicit DoubleProcess(QString program) : m_program(std::move(program)) {}
    ~DoubleProcess()
    {
        // Runs on every way out of a test, including the early return of a failed QVERIFY, so a
        // program does not outlive the test that started it. Waiting after the kill lets the
        // process be reaped before its QProcess goes.
        m_process.kill();
        m_process.waitForFinished(scaledWaitMs(5000));
    }
    QProcess &process() { return m_process; }
    bool start(const QStringList &arguments)
    {
        m_process.start(m_program, arguments);
        // True means only that the program was launched. Whether it is ready to answer shows in
        // what it prints, so callers go on to poll output().
        return m_process.waitForStarted(scaledWaitMs(waitMs));
    }
    QByteArray output()
    {
        // Reading drains the pipe, so the pieces are gathered in m_output and each call returns
        // everything printed since the start. That is what lets a test poll this method and search
        // the same text again later.
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }
    QString value(const QByteArray &key)
    {
        // The first matching line wins, and the space after the key keeps a longer key with the
        // same beginning from matching. For "ca-file /tmp/a" the key has 7 characters, so mid(8)
        // gives "/tmp/a". A key not yet printed gives an empty string, so wait for the double's
        // "ready" line before asking.
        for (const QByteArray &line : output().split('\n'))
            if (line.startsWith(QByteArray(key + ' ')))
                return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
        return {};
    }

private:
    QString m_program;
    QProcess m_process;
    QByteArray m_output;
};

// Runs the event loop until the reply ends, then parses its body. A timeout, a network or HTTP
// error and a body that is no JSON object all give an empty object, so callers see the failure as
// a missing field; the warning tells the first two apart from the last.
QJsonObject await(QNetworkReply *reply)
{
    // Takes over the reply, which would otherwise stay with its network manager until that is
    // destroyed. The caller must not use the pointer afterwards.
    const std::unique_ptr<QNetworkReply> owner(reply);
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, scaledWaitMs(waitMs)) || reply->error() != QNetworkReply::NoError) {
        qWarning() << reply->errorString();
        return {};
    }
    return QJsonDocument::fromJson(reply->readAll()).object();
}

// Picks the JSON objects out of mixed output. Plain log text, blank lines and a last line that is
// still half written do not parse as an object and are skipped, so this can be called while the
// program is still printing.
QList<QJsonObject> jsonLines(const QByteArray &output)
{
    QList<QJsonObject> lines;
    for (const QByteArray &line : output.split('\n'))
        if (const QJsonDocument document = QJsonDocument::fromJson(line); document.isObject())
            lines.append(document.object());
    return lines;
}
} // namespace

// A failed QVERIFY or QCOMPARE returns from the slot at once, so processes and temporary folders
// are held by local objects whose destructors end or remove them. The slots share the network
// manager and this process's environment variables, which programs started later inherit.
class ToolDoublesTest : public QObject {
    Q_OBJECT
    QNetworkAccessManager network;

private Q_SLOTS:
    void backendDoubleSignsInTheDemoAccount()
    {
        DoubleProcess backend(QStringLiteral(NIMBREL_BACKEND_DOUBLE_PATH));
        // Port 0 asks the system for a free port, so the test cannot collide with a double already
        // running; the real port is learnt from the printed address.
        QVERIFY(backend.start({u"--port"_qs, u"0"_qs}));
        // Waiting for the line break, not just for some output, keeps a half-written port number
        // from being read as the address.
        QTRY_VERIFY_WITH_TIMEOUT(backend.output().contains('\n'), waitMs);
        const QUrl base(QString::fromUtf8(backend.output()).trimmed());
        QCOMPARE(base.host(), u"127.0.0.1"_qs);

        QNetworkRequest request(base.resolved(QUrl(u"app/accountLogin"_qs)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_qs);
        const QJsonObject answer = await(network.post(
            request, QJsonDocument(QJsonObject{{u"username"_qs, u"demo"_qs}, {u"password"_qs, u"demo1234"_qs}}).toJson()));
        // A failed request, a refused sign-in and an answer without "data" all end as an empty
        // token here, so this one check covers them.
        QVERIFY(!answer.value(u"data"_qs).toObject().value(u"token"_qs).toString().isEmpty());
    }

    // The seeded Shopee rooms start with a print configuration, as every room the service lists
    // does: without one the live room page refuses the room ("直播间不存在").
    void shopeeDemoRoomsHaveTheirPrintConfiguration()
    {
        // Works on the fixture in memory, with no double started: addShopeeDemoRooms changes the
        // object it is given, and the settings must be read after it.
        QJsonObject fixture = FakeBackend::defaultFixture();
        addShopeeDemoRooms(fixture);
        const QJsonObject settings = fixture.value(u"roomSettings"_qs).toObject();
        for (const QString &id : {u"room-sp-link"_qs, u"room-sp-uid"_qs}) {
            QVERIFY2(settings.contains(id), qPrintable(id));
            // Settings are stored under the room's id and carry the id again inside; the two must
            // agree.
            QCOMPARE(settings.value(id).toObject().value(u"id"_qs).toString(), id);
            QVERIFY(!settings.value(id).toObject().value(u"templateJsonVos"_qs).toArray().isEmpty());
        }
    }

    // Every Shopee room scripts/run seeds is one the Shopee double serves: the live room page's
    // own preparation finds each live (the fixture's "Shopee 店铺" once showed "状态暂不可用").
    void shopeeDoubleServesEverySeededRoom()
    {
        FakeShopee shopee;
        shopee.seedDemo();
        QVERIFY(shopee.start());
        // The adapter below runs inside the test, not in a started program, so the variables go
        // into the test's own environment, and before the first adapter is made.
        qputenv("NIMBREL_SHOPEE_HOSTS", shopee.standIn().toUtf8());
        qputenv("NIMBREL_TEST_CA_FILE", TestCertificates::authorityFile().toUtf8());
        // The preparation reads each room through chromium, as the application does.
        QTemporaryDir tools;
        QTemporaryDir runtime;
        // The XDG rules ask for a runtime folder that only its owner can enter: read, write and
        // enter for the owner, nothing for others.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        qputenv("NIMBREL_BROWSER", FakeShopee::writeBrowserWrapper(tools.path()).toUtf8());
        BrowserLimits::allowSlowBrowsers();
        QJsonObject fixture = FakeBackend::defaultFixture();
        addShopeeDemoRooms(fixture);
        int served = 0;
        for (const QJsonValue &value : fixture.value(u"rooms"_qs).toArray()) {
            const RoomListItem room = RoomListItem::fromJson(value);
            if (room.liveType != LiveType::code(LiveType::shopee))
                continue;
            // Each room gets its own adapter and receiver, so nothing kept from one room can help
            // the next one succeed.
            OverseasCommentAdapter adapter(u"shopee"_qs, [] { return std::make_shared<ShopeeLocalLiveReceiver>(); });
            CommentConnectRequest request;
            request.platformKey = u"shopee"_qs;
            request.roomId = room.id;
            request.roomNumber = room.roomNumber;
            request.eid = room.eid;
            try {
                const CommentConnectRequest prepared = waitForTask(adapter.prepare(request));
                // The request goes in without a display name, so a name in the result was found by
                // the preparation.
                QVERIFY(!prepared.displayName.isEmpty());
            } catch (...) {
                // Turns whatever the preparation throws into a test failure that names the room;
                // an exception leaving the slot would not say which one it was.
                QFAIL(qPrintable(room.id.value_or(QString()) + u": "_qs + AppText::describe(std::current_exception())));
            }
            ++served;
        }
        // The exact count keeps the loop from passing without having met a Shopee room.
        QCOMPARE(served, 3);
        // The later tests copy the system environment for the programs they start, and must not
        // hand them this test's Shopee double, browser wrapper or removed runtime folder.
        for (const char *name : {"NIMBREL_SHOPEE_HOSTS", "NIMBREL_BROWSER", "XDG_RUNTIME_DIR"})
            qunsetenv(name);
    }

    // scripts/run started again over the same build folder hands the application the addresses of
    // the doubles it started itself: never the last run's, nor none, read from a double's log
    // before the double had begun to write it. The application is a stand-in that keeps what it
    // was given and stays, so its doubles do, until the test lets it go.
    void runScriptStartedAgainGivesItsOwnAddresses()
    {
        // Both runs share this folder, so the second one finds whatever the first left there. That
        // is the situation under test.
        QTemporaryDir build;
        QVERIFY(build.isValid());
        QVERIFY(QFile::link(QStringLiteral(NIMBREL_TOOLS_DIR), build.filePath(u"tools"_qs)));
        QVERIFY(QDir(build.path()).mkpath(u"src/app"_qs));
        QFile app(build.filePath(u"src/app/nimbrel"_qs));
        QVERIFY(app.open(QIODevice::WriteOnly));
        app.write("#!/bin/sh\nenv >\"$1.part\" && mv \"$1.part\" \"$1\"\n"
                  "i=0; while [ -e \"$2\" ] && [ $i -lt 6000 ]; do sleep 0.1; i=$((i + 1)); done\n");
        // Closing flushes the script to disk before anything tries to run it; the new file also
        // needs the execute permission set next.
        app.close();
        QVERIFY(app.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"NIMBREL_BUILD_DIR"_qs, build.path());
        environment.insert(u"NIMBREL_RUN_BUILT"_qs, u"1"_qs);
        environment.insert(u"NIMBREL_RUN_SCHEDULED"_qs, u"1"_qs);
        // The port is captured. One variable may name several hosts, so globalMatch is used below
        // to reach each of them.
        const QRegularExpression address(u"127\\.0\\.0\\.1:(\\d+)"_qs);
        for (int run = 1; run <= 2; ++run) {
            // The number in the name keeps the first run's file from satisfying the second run's
            // wait.
            const QString given = build.filePath(u"given-%1"_qs.arg(run));
            const QString hold = build.filePath(u"hold-%1"_qs.arg(run));
            QFile holding(hold);
            QVERIFY(holding.open(QIODevice::WriteOnly));
            holding.close();
            QProcess script;
            script.setProcessEnvironment(environment);
            // The errors join the ordinary output, so the readAll() in the failure message below
            // shows both.
            script.setProcessChannelMode(QProcess::MergedChannels);
            // However the run ends, the stand-in goes, and scripts/run stops its doubles with it.
            const auto release = qScopeGuard([&] {
                QFile::remove(hold);
                if (!script.waitForFinished(scaledWaitMs(waitMs)))
                    script.kill();
            });
            script.start(QStringLiteral(NIMBREL_RUN_SCRIPT), {given, hold});
            QVERIFY(script.waitForStarted(scaledWaitMs(waitMs)));
            // Six doubles in a row, each given up to 180 s by scripts/run on a loaded machine.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(given) || script.state() == QProcess::NotRunning, 6 * waitMs);
            QFile kept(given);
            QVERIFY2(kept.open(QIODevice::ReadOnly), script.readAll().constData());
            QHash<QString, QString> values;
            // Splits at the first equals sign only, as values hold more of them: "FLAGS=--a=b"
            // gives "FLAGS" and "--a=b". Lines with no sign, or with nothing before it, are
            // skipped.
            for (const QByteArray &line : kept.readAll().split('\n'))
                if (const qsizetype equals = line.indexOf('='); equals > 0)
                    values.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
            // This one need only be set; the variables in the loop below must also hold addresses
            // that answer.
            QVERIFY(!values.value(u"NIMBREL_SELLER_CENTER_HOSTS"_qs).isEmpty());
            for (const QString &name : {u"NIMBREL_API_BASE_URL"_qs, u"NIMBREL_TIKTOK_WEB_HOST"_qs, u"NIMBREL_TIKTOK_PUSH_HOST"_qs,
                                        u"NIMBREL_SHOPEE_HOSTS"_qs, u"NIMBREL_FACEBOOK_HOSTS"_qs, u"NIMBREL_UPDATE_FEED_URL"_qs,
                                        u"QTWEBENGINE_CHROMIUM_FLAGS"_qs}) {
                const QString value = values.value(name);
                const QString what = u"run %1: %2=%3"_qs.arg(run).arg(name, value);
                QRegularExpressionMatchIterator ports = address.globalMatch(value);
                // Without this check an empty value would pass, because the loop below would have
                // no address to try.
                QVERIFY2(ports.hasNext(), qPrintable(what));
                // Each address is one a double of this run listens on.
                while (ports.hasNext()) {
                    QTcpSocket socket;
                    socket.connectToHost(QHostAddress::LocalHost, ports.next().captured(1).toUShort());
                    // The first run's doubles were stopped before the second run began, so an
                    // address left over from it would be refused here.
                    QVERIFY2(socket.waitForConnected(scaledWaitMs(waitMs)), qPrintable(what));
                }
            }
        }
    }

    // "--help" prints the usage and ends; it is never taken for the folder to write into.
    void sitesDoublesAnswerHelp_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("shopee") << QStringLiteral(NIMBREL_SHOPEE_DOUBLE_PATH);
        QTest::newRow("facebook") << QStringLiteral(NIMBREL_FACEBOOK_DOUBLE_PATH);
    }
    void sitesDoublesAnswerHelp()
    {
        QFETCH(QString, program);
        // An empty working folder makes the last check meaningful: a folder created from the
        // argument "--help" would appear in it.
        QTemporaryDir folder;
        QProcess process;
        process.setWorkingDirectory(folder.path());
        process.start(program, {u"--help"_qs});
        QVERIFY(process.waitForFinished(scaledWaitMs(waitMs)));
        // Checked before the exit code, which means something only when the process ended
        // normally.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QByteArray usage = process.readAllStandardOutput();
        QVERIFY2(usage.startsWith("Usage: nimbrel-"), usage.constData());
        QVERIFY(usage.contains("[folder]"));
        // Hidden entries are listed too, so a dot file left behind also fails the test.
        QVERIFY(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }

    void tiktokDoubleServesTheSeededRoom()
    {
        DoubleProcess tiktok(QStringLiteral(NIMBREL_TIKTOK_DOUBLE_PATH));
        // The handle is given in mixed case on purpose; the double must list it in lower case.
        QVERIFY(tiktok.start({u"--room"_qs, u"Nimbrel.Demo"_qs, u"--rate"_qs, u"0"_qs}));
        QTRY_VERIFY_WITH_TIMEOUT(tiktok.output().contains("ready\n"), waitMs);
        // The back-end fixture's TikTok room, and the extra room by its lower-case handle.
        const QStringList rooms = QString::fromUtf8(tiktok.output()).split(u'\n').filter(QRegularExpression(u"^room "_qs));
        QCOMPARE(rooms.size(), 2);
        QVERIFY(rooms[0].startsWith(u"room nimbrel_live "_qs));
        QVERIFY(rooms[1].startsWith(u"room nimbrel.demo "_qs));
        // Everything from the third field on: "room nimbrel_live 7001" gives "7001". The room
        // query below must return the same id.
        const QString roomId = rooms[0].section(u' ', 2);

        // The room query answers over TLS that only the printed authority vouches for.
        const QString caFile = tiktok.value("ca-file");
        QVERIFY(QFile::exists(caFile));
        QUrl url(u"https://"_qs + tiktok.value("web-host") + u"/api-live/user/room"_qs);
        url.setQuery(QUrlQuery{{u"uniqueId"_qs, u"nimbrel_live"_qs}});
        QNetworkRequest request(url);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // The authority is added for this request alone; the shared network manager keeps its
        // defaults.
        tls.addCaCertificates(caFile);
        request.setSslConfiguration(tls);
        const QJsonObject data = await(network.get(request)).value(u"data"_qs).toObject();
        QCOMPARE(data.value(u"user"_qs).toObject().value(u"roomId"_qs).toString(), roomId);
        QCOMPARE(data.value(u"liveRoom"_qs).toObject().value(u"status"_qs).toInt(), 2);
        QCOMPARE(data.value(u"user"_qs).toObject().value(u"nickname"_qs).toString(), u"TikTok 主播间"_qs);
    }

    // "--local-live-autostart" connects each tab once per showing: a Shopee connection that fails
    // at once (nothing listens where its proxy should be) is tried once, not again at start-up.
    void consoleAutostartsOnce()
    {
        constexpr int sent = 5;
        DoubleProcess tiktok(QStringLiteral(NIMBREL_TIKTOK_DOUBLE_PATH));
        QVERIFY(tiktok.start({u"--room"_qs, u"nimbrel.demo"_qs, u"--rate"_qs, u"5"_qs, u"--limit"_qs, QString::number(sent)}));
        QTRY_VERIFY_WITH_TIMEOUT(tiktok.output().contains("ready\n"), waitMs);
        // Listening and closing again yields a port that was free a moment ago and has no
        // listener, so a connection is refused at once instead of running into a timeout.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 nobody = closed.serverPort();
        closed.close();

        QTemporaryDir home(QDir::homePath() + u"/console-XXXXXX"_qs);
        QVERIFY(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_qs, home.path());
        // Set along with HOME, because an inherited XDG_CONFIG_HOME or XDG_DATA_HOME would take
        // precedence and lead the console to the user's real settings.
        environment.insert(u"XDG_CONFIG_HOME"_qs, home.path() + u"/config"_qs);
        environment.insert(u"XDG_DATA_HOME"_qs, home.path() + u"/data"_qs);
        environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        environment.insert(u"NIMBREL_TIKTOK_WEB_HOST"_qs, tiktok.value("web-host"));
        environment.insert(u"NIMBREL_TIKTOK_PUSH_HOST"_qs, tiktok.value("push-host"));
        environment.insert(u"NIMBREL_TEST_CA_FILE"_qs, tiktok.value("ca-file"));
        environment.insert(u"NIMBREL_SHOPEE_HOSTS"_qs, u"127.0.0.1:"_qs + QString::number(nobody));
        DoubleProcess app(QStringLiteral(NIMBREL_APP_PATH));
        app.process().setProcessEnvironment(environment);
        QVERIFY(app.start({u"--local-live-test"_qs, u"--local-live-autostart"_qs, u"--local-live-diagnostics"_qs}));
        // Counts over the whole output since the start, so a later call includes what an earlier
        // one saw.
        const auto shopee = [&app](const QString &kind) {
            int count = 0;
            for (const QJsonObject &line : jsonLines(app.output()))
                if (line.value(u"platform"_qs) == u"Shopee"_qs && line.value(u"kind"_qs) == kind)
                    ++count;
            return count;
        };
        // Only waits for the first failure. The exact count is compared at the end, when a second
        // attempt would have had time to show.
        QTRY_VERIFY_WITH_TIMEOUT(shopee(u"error"_qs) >= 1, waitMs);
        // Well after the window's start-up: TikTok has had all its comments.
        const QByteArray last = R"("kind":"comment_count","platform":"TikTok","subsequent":)" + QByteArray::number(sent);
        QTRY_VERIFY_WITH_TIMEOUT(app.output().contains(last), waitMs);
        app.process().terminate();
        QVERIFY(app.process().waitForFinished(scaledWaitMs(waitMs)));
        // The process has ended, so output() now holds everything it wrote and no further error
        // can arrive.
        QCOMPARE(shopee(u"error"_qs), 1);
        int connecting = 0;
        for (const QJsonObject &line : jsonLines(app.output()))
            if (line.value(u"platform"_qs) == u"TikTok"_qs && line.value(u"kind"_qs) == u"connected"_qs)
                ++connecting;
        QCOMPARE(connecting, 1);
    }

    void consoleCountsEveryCommentTheDoubleSends()
    {
        constexpr int sent = 100;
        DoubleProcess tiktok(QStringLiteral(NIMBREL_TIKTOK_DOUBLE_PATH));
        // "--print-comments" makes the double list what it sent, which the last part of the test
        // reads back.
        QVERIFY(tiktok.start({u"--room"_qs, u"nimbrel.demo"_qs, u"--rate"_qs, u"50"_qs, u"--limit"_qs,
                              QString::number(sent), u"--print-comments"_qs}));
        QTRY_VERIFY_WITH_TIMEOUT(tiktok.output().contains("ready\n"), waitMs);

        QTemporaryDir home(QDir::homePath() + u"/console-XXXXXX"_qs);
        QVERIFY(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_qs, home.path());
        environment.insert(u"XDG_CONFIG_HOME"_qs, home.path() + u"/config"_qs);
        environment.insert(u"XDG_DATA_HOME"_qs, home.path() + u"/data"_qs);
        environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        environment.insert(u"NIMBREL_TIKTOK_WEB_HOST"_qs, tiktok.value("web-host"));
        environment.insert(u"NIMBREL_TIKTOK_PUSH_HOST"_qs, tiktok.value("push-host"));
        environment.insert(u"NIMBREL_TEST_CA_FILE"_qs, tiktok.value("ca-file"));
        DoubleProcess app(QStringLiteral(NIMBREL_APP_PATH));
        app.process().setProcessEnvironment(environment);
        QVERIFY(app.start({u"--local-live-test"_qs, u"--local-live-autostart"_qs, u"--local-live-diagnostics"_qs}));

        const QByteArray done = "done nimbrel.demo " + QByteArray::number(sent) + '\n';
        // Waiting first for the double to finish and then for the console to count shows which
        // side stopped when the test fails.
        QTRY_VERIFY_WITH_TIMEOUT(tiktok.output().contains(done), waitMs);
        const QByteArray last = R"("kind":"comment_count","platform":"TikTok","subsequent":)" + QByteArray::number(sent) +
                                R"(,"total":)" + QByteArray::number(sent) + '}';
        // The closing brace pins the number: without it a total of 100 would also match 1000. The
        // text match relies on the keys standing in alphabetical order, as Qt writes JSON objects.
        QTRY_VERIFY_WITH_TIMEOUT(app.output().contains(last), waitMs);
        // The double sends nothing more; the stream stays quiet while the console keeps listening.
        QTest::qWait(300);
        app.process().terminate();
        QVERIFY(app.process().waitForFinished(scaledWaitMs(waitMs)));

        QList<int> totals;
        for (const QJsonObject &line : jsonLines(app.output()))
            if (line.value(u"kind"_qs) == u"comment_count"_qs)
                totals.append(line.value(u"total"_qs).toInt());
        QCOMPARE(totals.size(), sent); // one line per comment, none twice
        // Must follow the size check, which returns first if the list is empty; last() may not be
        // called on an empty list.
        QCOMPARE(totals.last(), sent);
        QVERIFY(jsonLines(app.output()).first().value(u"kind"_qs) == u"status"_qs);
        // The double found nothing wrong in the enter-room, heartbeat and acknowledgement frames.
        const QByteArray complaints = tiktok.process().readAllStandardError();
        // The double's two channels are kept apart, and output() reads only the standard one, so
        // its complaints are still unread here.
        QVERIFY2(complaints.isEmpty(), complaints.constData());

        // A crowd of viewers; some comments are orders by the seeded TikTok room's own rules, the
        // rest chatter, and a comment with a blocked word never counts as an order.
        QList<QList<TemplateRuleItem>> groups;
        const QJsonObject fixture = FakeBackend::defaultFixture();
        const QJsonObject setting = fixture.value(u"roomSettings"_qs).toObject().value(u"room-tt"_qs).toObject();
        // The setting is an array of groups, each itself an array of rules, and the nesting is
        // kept for LiveCommentRules.
        for (const QJsonValue &group : setting.value(u"templateJsonVos"_qs).toArray()) {
            QList<TemplateRuleItem> items;
            for (const QJsonValue &item : group.toArray())
                items.append(TemplateRuleItem::fromJson(item));
            groups.append(items);
        }
        const LiveCommentRules rules(groups, {});
        QSet<QString> viewers;
        int orders = 0, chatter = 0;
        for (const QString &line : QString::fromUtf8(tiktok.output()).split(u'\n')) {
            if (!line.startsWith(u"comment nimbrel.demo "_qs))
                continue;
            viewers.insert(line.section(u' ', 2, 2));
            const QString text = line.section(u' ', 3);
            // Both halves are needed: a comment can carry a printable amount and still be ruled
            // out by a blocked word.
            const bool order = rules.printableAmount(text) && !rules.blockedKeyword(text);
            (order ? orders : chatter) += 1;
            if (text.endsWith(u'号'))
                QVERIFY2(order, qPrintable(text));
            // Together with the check above, this means the double may not send a text that
            // contains 退 and also ends in 号, as one of the two would fail.
            if (text.contains(u'退'))
                QVERIFY2(!order, qPrintable(text));
        }
        QCOMPARE(orders + chatter, sent);
        // With no orders or no chatter, the rules would have been tried on one kind of comment
        // only.
        QVERIFY(orders > 0);
        QVERIFY(chatter > 0);
        QVERIFY(viewers.size() >= 5);
    }
};

NIMBREL_TEST_GUILESS_MAIN(ToolDoublesTest)

} // namespace tst_tool_doubles

#include "tst_tool_doubles.moc"
