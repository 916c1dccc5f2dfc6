#include "api/AppDiagnostics.h"
#include "api/ClientConfiguration.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include "runner/TestRegistry.h"
#include <QThreadPool>
#include <QtConcurrent>

namespace tst_diagnostics {

class DiagnosticsTest : public QObject {
    Q_OBJECT

    static QString logPath()
    {
        return QDir(*ClientConfiguration::dataRootDirectory()).filePath(QStringLiteral("Logs/client.log"));
    }
    static QStringList logLines()
    {
        AppDiagnostics::flush();
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    static inline QStringList s_categories;
    static void collectCategory(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (message.contains(u"area check"))
            s_categories.append(QString::fromLatin1(context.category ? context.category : ""));
    }

private Q_SLOTS:
    void init() { QFile::remove(logPath()); }

    // Each area logs under a category of its own, so one area can be quieted or opened alone.
    void eachAreaHasItsCategory_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("category");
        QTest::newRow("live") << QStringLiteral("live") << QStringLiteral("nimbrel.live");
        QTest::newRow("mixed case") << QStringLiteral("LivePrintHistory") << QStringLiteral("nimbrel.liveprinthistory");
        QTest::newRow("separators") << QStringLiteral("app/quit") << QStringLiteral("nimbrel.appquit");
        QTest::newRow("nothing usable") << QStringLiteral("//") << QStringLiteral("Diagnostics");
    }
    void eachAreaHasItsCategory()
    {
        QFETCH(QString, source);
        QFETCH(QString, category);
        s_categories.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectCategory);
        AppDiagnostics::record(QStringLiteral("area check"), source, QStringLiteral("stage"));
        QLoggingCategory::setFilterRules(category + QStringLiteral(".warning=false"));
        AppDiagnostics::record(QStringLiteral("area check quieted"), source, QStringLiteral("stage"));
        AppDiagnostics::record(QStringLiteral("area check other"), QStringLiteral("other"), QStringLiteral("stage"));
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);
        QCOMPARE(s_categories, (QStringList{category, QStringLiteral("nimbrel.other")}));
    }

    void redaction_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bearer header") << "Authorization: Bearer abc.def-123 sent"
                                       << "Authorization: Bearer <redacted> sent";
        QTest::newRow("bearer any case with equals") << "authorization = BEARER xyz,next"
                                                     << "authorization = BEARER <redacted>,next";
        QTest::newRow("basic credentials too") << "Authorization: Basic dXNlcg==" << "Authorization: Basic <redacted>";
        QTest::newRow("access token spellings") << "access_token=a1 access-token: a2 accesstoken=a3"
                                                << "access_token=<redacted> access-token: <redacted> accesstoken=<redacted>";
        QTest::newRow("passToken any case") << "PASSTOKEN=secret;rest" << "PASSTOKEN=<redacted>;rest";
        QTest::newRow("session anywhere in a name") << "usersession=s1 sessionid=s2 sessionname=s3"
                                                                   << "usersession=<redacted> sessionid=<redacted> sessionname=<redacted>";
        QTest::newRow("every cookie pair") << "Cookie: sid=1; csrftoken=2; lang=zh"
                                           << "Cookie: <redacted>; csrftoken=<redacted>; lang=<redacted>";
        QTest::newRow("JSON form names") << R"({"accessToken": "tok1", "passToken":"tok2", "cookie" : "c=1"})"
                                         << R"({"accessToken": "<redacted>", "passToken":"<redacted>", "cookie" : "<redacted>"})";
        QTest::newRow("bearer in JSON form") << R"({"Authorization": "Bearer abc", "x": 1})"
                                             << R"({"Authorization": "Bearer <redacted>", "x": 1})";
        QTest::newRow("bearer in JSON form, lower case, no blanks") << R"({"authorization":"Bearer abc"})"
                                                                    << R"({"authorization":"Bearer <redacted>"})";
        QTest::newRow("bearer in escaped JSON") << R"({\"Authorization\":\"Bearer abc\"})"
                                                << R"({\"Authorization\":\"Bearer <redacted>\"})";
        QTest::newRow("basic credentials in JSON form") << R"({"Authorization": "Basic dXNlcg=="})"
                                                        << R"({"Authorization": "Basic <redacted>"})";
        QTest::newRow("authorization without a scheme kept") << "authorization failed: token" << "authorization failed: token";
        QTest::newRow("cookie pair with blanks around =") << "Cookie: a = 1; b=2" << "Cookie: <redacted>; b=<redacted>";
        QTest::newRow("later cookie pair with blanks") << "Cookie: a=1; b = 2;c= 3"
                                                       << "Cookie: <redacted>; b = <redacted>;c= <redacted>";
        QTest::newRow("quoted cookie value") << R"(Cookie: a="x1"; b="y2")" << "Cookie: <redacted>; b=<redacted>";
        QTest::newRow("cookie in JSON form, every pair") << R"({"cookie":"a=1; b=2","x":"y=3"})"
                                                         << R"({"cookie":"<redacted>; b=<redacted>","x":"y=3"})";
        QTest::newRow("session in JSON form") << R"({"session": "s-1", "sessionId": "s-2", "sessionName": "n"})"
                                              << R"({"session": "<redacted>", "sessionId": "<redacted>", "sessionName": "<redacted>"})";
        // Every name that carries a credential, bare and in JSON form.
        for (const char *name : {"token", "access_token", "refresh_token", "refreshToken", "authToken", "msToken",
                                 "password", "sessionid", "JSESSIONID", "X-Auth-Token", "x-csrf-token", "newPassword"}) {
            const QString key = QString::fromLatin1(name);
            QTest::addRow("name %s", name) << key + u"=v1;" + key + u": v2, \"" + key + u"\":\"v3\""
                                           << key + u"=<redacted>;" + key + u": <redacted>, \"" + key + u"\":\"<redacted>\"";
        }
        // Any name that contains a secret word, in any case, bare, as a header and in JSON form.
        for (const char *name : {"tokens", "tokenCount", "passwordHint", "session_length", "client_secret",
                                 "SECRET", "AuthKey", "x-oauth-state", "sid_guard_Session", "PassWord", "MyTOKENx"}) {
            const QString key = QString::fromLatin1(name);
            QTest::addRow("contains %s", name) << key + u"=v1 " + key + u": v2, \"" + key + u"\":\"v3\""
                                               << key + u"=<redacted> " + key + u": <redacted>, \"" + key + u"\":\"<redacted>\"";
        }
        // Every cookie header and name, cookie2 and Set-Cookie included, pair by pair.
        for (const char *name : {"Cookie", "cookie2", "Set-Cookie", "COOKIE2", "x-cookie-jar"}) {
            const QString key = QString::fromLatin1(name);
            QTest::addRow("cookie name %s", name) << key + u": a=1; b=2"
                                                  << key + u": <redacted>; b=<redacted>";
        }
        QTest::newRow("cookie2 in JSON form") << R"({"cookie2":"a=1","x":"y"})" << R"({"cookie2":"<redacted>","x":"y"})";
        QTest::newRow("words without a secret stay") << "count=3 name=shop total: 12 \"title\":\"x\""
                                                     << "count=3 name=shop total: 12 \"title\":\"x\"";
        QTest::newRow("JSON escapes inside a value") << "{\"token\":\"ab\\/cd\\\\ef\\\"gh\",\"x\":1}"
                                                     << R"({"token":"<redacted>","x":1})";
        QTest::newRow("JSON escapes inside a bare value") << "access_token=ab\\/cd\\\\ef next"
                                                          << "access_token=<redacted> next";
        QTest::newRow("escaped JSON with escapes inside a value")
            << "{\\\"refresh_token\\\":\\\"ab\\\\/cd\\\\\\\\ef\\\\\\\"gh\\\",\\\"x\\\":1}"
            << "{\\\"refresh_token\\\":\\\"<redacted>\\\",\\\"x\\\":1}";
        QTest::newRow("escaped JSON value ending in a backslash")
            << "{\\\"password\\\":\\\"ab\\\\\\\\\\\",\\\"x\\\":1}" << "{\\\"password\\\":\\\"<redacted>\\\",\\\"x\\\":1}";
        QTest::newRow("quoted bearer value") << R"(Authorization: Bearer "abc def", next)"
                                             << R"(Authorization: Bearer "<redacted>", next)";
        QTest::newRow("bearer in single quotes") << "authorization: 'Bearer abc' next" << "authorization: 'Bearer <redacted>' next";
        QTest::newRow("bearer with an escaped slash") << "{\"Authorization\":\"Bearer ab\\/cd\"}"
                                                      << R"({"Authorization":"Bearer <redacted>"})";
        QTest::newRow("header list dumped as JSON arrays")
            << R"([["Authorization", "Bearer abc"], ["X-Auth-Token", "t1"], ["Cookie", "a=1; b=2"], ["Accept", "x"]])"
            << R"([["Authorization", "Bearer <redacted>"], ["X-Auth-Token", "<redacted>"], ["Cookie", "<redacted>; b=<redacted>"], ["Accept", "x"]])";
        QTest::newRow("header list dumped as pairs")
            << R"(QList(std::pair("Authorization","Basic dXNlcg=="), std::pair("msToken","m1"), std::pair("Host","h")))"
            << R"(QList(std::pair("Authorization","Basic <redacted>"), std::pair("msToken","<redacted>"), std::pair("Host","h")))";
        QTest::newRow("address with user and password") << "GET https://user:pa55@api.example.com/x?y=1 failed"
                                                        << "GET https://<redacted>@api.example.com/x?y=1 failed";
        QTest::newRow("address with a token as user, escaped slashes") << "{\"url\":\"wss:\\/\\/tok123@live.example.com\\/ws\"}"
                                                                       << "{\"url\":\"wss:\\/\\/<redacted>@live.example.com\\/ws\"}";
        QTest::newRow("address without user info") << "https://api.example.com/a@b" << "https://api.example.com/a@b";
        QTest::newRow("long words around a secret") << QString(200000, u'a') + u" token=t " + QString(200000, u'b')
                                                    << QString(200000, u'a') + u" token=<redacted> " + QString(200000, u'b');
        QTest::newRow("empty values stay") << R"({"password":"","token":""})" << R"({"password":"","token":""})";
        QTest::newRow("set-cookie on several lines")
            << "Set-Cookie: sid=abc; Path=/; HttpOnly\nSet-Cookie: remember=xyz; Max-Age=60; Secure\nHTTP 200"
            << "Set-Cookie: <redacted>; Path=/; HttpOnly\nSet-Cookie: <redacted>; Max-Age=60; Secure\nHTTP 200";
        QTest::newRow("set-cookie folded onto the next line")
            << "Set-Cookie: sid=abc;\r\n  remember=xyz; other=1\r\nnext=visible"
            << "Set-Cookie: <redacted>;\r\n  remember=<redacted>; other=<redacted>\r\nnext=visible";
        QTest::newRow("secrets on separate lines") << "first line\nCookie: a=1; b=2\nsession=s\naccess_token=t"
                                                   << "first line\nCookie: <redacted>; b=<redacted>\nsession=<redacted>\n"
                                                      "access_token=<redacted>";
        QTest::newRow("nothing secret") << "HTTP 500 for /app/logout" << "HTTP 500 for /app/logout";
        QTest::newRow("empty") << "" << "";
    }
    void redaction()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(AppDiagnostics::redact(message), expected);
    }

    void lineFormat()
    {
        AppDiagnostics::record(QStringLiteral("token access_token=abc"), QStringLiteral("APIClient"),
                               QStringLiteral("transport"), AppDiagnostics::Level::Debug);
        AppDiagnostics::record(QString(), QStringLiteral("S"), QStringLiteral("T"));
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 2);
        static const QRegularExpression format(
            QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \[APIClient\] \[transport\] token access_token=<redacted>$)"));
        QVERIFY2(format.match(lines[0]).hasMatch(), qPrintable(lines[0]));
        QVERIFY(lines[1].endsWith(QStringLiteral("[S] [T] ")));
    }

    void lineFeedsAreWrittenAsTheyCome()
    {
        AppDiagnostics::record(QStringLiteral("first\nsecond Cookie: a=1; b=2\n\nlast"), QStringLiteral("S"),
                               QStringLiteral("T"));
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 3); // the empty line in the middle is skipped by logLines()
        QVERIFY2(lines[0].endsWith(QStringLiteral(" [S] [T] first")), qPrintable(lines[0]));
        QCOMPARE(lines[1], QStringLiteral("second Cookie: <redacted>; b=<redacted>"));
        QCOMPARE(lines[2], QStringLiteral("last"));
        AppDiagnostics::flush();
        QFile file(logPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().endsWith("b=<redacted>\n\nlast\n"));
    }

    // The helper process records the way the application does and ends; its log is read here.
    void helperProcess_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("crashes");
        QTest::addColumn<QString>("line"); // empty: no log file at all
        QTest::newRow("uncaught exception") << "uncaught" << true
                                            << "[Application] [uncaught-exception] std::runtime_error: helper failure "
                                               "Cookie: <redacted>";
        QTest::newRow("terminate without exception") << "terminate" << true
                                                     << "[Application] [uncaught-exception] std::terminate: unknown";
        QTest::newRow("no data folder") << "no-data-folder" << false << "";
    }
    void helperProcess()
    {
        QFETCH(QString, mode);
        QFETCH(bool, crashes);
        QFETCH(QString, line);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        QProcess helper;
        helper.setProcessEnvironment(environment);
        helper.setWorkingDirectory(home.path()); // where a core file of the crash may land
        helper.start(QStringLiteral(NIMBREL_DIAGNOSTICS_HELPER), {mode});
        QVERIFY(helper.waitForFinished(scaledWaitMs(60000)));
        QCOMPARE(helper.exitStatus() == QProcess::CrashExit, crashes);
        const QString systemLog = QString::fromUtf8(helper.readAllStandardError());

        QStringList logFiles;
        QDirIterator files(home.path(), {QStringLiteral("client.log")}, QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            logFiles.append(files.next());
        if (line.isEmpty()) {
            QVERIFY2(logFiles.isEmpty(), qPrintable(logFiles.join(u' ')));
            QVERIFY2(systemLog.contains(QStringLiteral("[Helper][no-data-folder] recorded without a data folder")),
                     qPrintable(systemLog));
            return;
        }
        const QString expectedFile = home.filePath(QStringLiteral("data/NimbrelClientMac/Logs/client.log"));
        QCOMPARE(logFiles, QStringList{expectedFile});
        QFile file(expectedFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(file.readAll());
        QVERIFY2(written.contains(line), qPrintable(written.left(400)));
        QVERIFY(written.endsWith(u'\n'));
    }

    void synchronousRecordIsOnDiskAtOnce()
    {
        AppDiagnostics::recordSynchronously(QStringLiteral("NSException: boom"), QStringLiteral("Application"),
                                            QStringLiteral("uncaught-exception"));
        QFile file(logPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("[Application] [uncaught-exception] NSException: boom"));
    }

    void concurrentWritersKeepWholeLines()
    {
        constexpr int writers = 16;
        constexpr int perWriter = 200;
        QThreadPool pool;
        pool.setMaxThreadCount(writers);
        QList<QFuture<void>> futures;
        for (int w = 0; w < writers; ++w) {
            futures.append(QtConcurrent::run(&pool, [w] {
                for (int i = 0; i < perWriter; ++i) {
                    const QString payload = QStringLiteral("writer-%1-record-%2-").arg(w).arg(i) + QString(200, u'x');
                    if (i % 10 == 0)
                        AppDiagnostics::recordSynchronously(payload, QStringLiteral("W"), QStringLiteral("stress"));
                    else
                        AppDiagnostics::record(payload, QStringLiteral("W"), QStringLiteral("stress"));
                }
            }));
        }
        for (auto &future : futures)
            future.waitForFinished();
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), writers * perWriter);
        static const QRegularExpression whole(
            QStringLiteral(R"(^\S+ \[W\] \[stress\] writer-\d+-record-\d+-x{200}$)"));
        QSet<QString> seen;
        for (const QString &line : lines) {
            QVERIFY2(whole.match(line).hasMatch(), qPrintable(line.left(120)));
            seen.insert(line.section(u' ', 3));
        }
        QCOMPARE(seen.size(), writers * perWriter);
    }
};

NIMBREL_TEST_GUILESS_MAIN(DiagnosticsTest)

} // namespace tst_diagnostics

#include "tst_diagnostics.moc"
