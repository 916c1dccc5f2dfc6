#include "api/AppDiagnostics.h"
#include "api/ClientConfiguration.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent>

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

private Q_SLOTS:
    void init() { QFile::remove(logPath()); }

    void redaction_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bearer header") << "Authorization: Bearer abc.def-123 sent"
                                       << "Authorization: Bearer <redacted> sent";
        QTest::newRow("bearer any case with equals") << "authorization = BEARER xyz,next"
                                                     << "authorization = BEARER <redacted>,next";
        QTest::newRow("basic scheme untouched") << "Authorization: Basic dXNlcg==" << "Authorization: Basic dXNlcg==";
        QTest::newRow("access token spellings") << "access_token=a1 access-token: a2 accesstoken=a3"
                                                << "access_token=<redacted> access-token: <redacted> accesstoken=<redacted>";
        QTest::newRow("passToken any case") << "PASSTOKEN=secret;rest" << "PASSTOKEN=<redacted>;rest";
        QTest::newRow("session at end of a word") << "usersession=s1 sessionid=s2"
                                                  << "usersession=<redacted> sessionid=s2";
        QTest::newRow("every cookie pair") << "Cookie: sid=1; csrftoken=2; lang=zh"
                                           << "Cookie: <redacted>; csrftoken=<redacted>; lang=<redacted>";
        QTest::newRow("JSON form names") << R"({"accessToken": "tok1", "passToken":"tok2", "cookie" : "c=1"})"
                                         << R"({"accessToken": "<redacted>", "passToken":"<redacted>", "cookie" : "<redacted>"})";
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

QTEST_GUILESS_MAIN(DiagnosticsTest)
#include "tst_diagnostics.moc"
