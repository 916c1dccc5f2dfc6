// scripts/measure-live-latency's figures, read from a print history file the store itself wrote:
// the script reads records through the application's own reader (nimbrel-history-records), so a
// change of the stored form cannot leave it reading nothing.
#include "printing/history/LivePrintHistoryStore.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"

namespace tst_latency_report {

namespace {
constexpr int kWaitMs = 60'000;
const QString kAccount = u"merchant-1"_qs;
// Whole milliseconds, as the live room's clock gives them.
const qint64 kStartMs = 1'750'000'000'000;

HistoryTime at(qint64 ms) { return HistoryTime::fromUnix(double(ms) / 1000.0); }

LivePrintHistoryRecord order(int index, qint64 receivedMs)
{
    LivePrintHistoryRecord r;
    r.id = LivePrintHistoryStore::token(u"comment-"_qs + QString::number(index));
    r.sessionID = LivePrintHistoryStore::token(u"batch-1"_qs);
    r.received = at(receivedMs);
    r.user = u"观众"_qs + QString::number(index);
    r.content = u"1号"_qs;
    r.roomID = u"room-1"_qs;
    return r;
}

struct Step {
    QString reason;
    qint64 afterMs;
    LivePrintHistoryState state = LivePrintHistoryState::waiting;
};

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};
} // namespace

class LatencyReportTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Appends the order's road to the store, each event at its own time after the comment.
    void write(LivePrintHistoryStore &store, int index, qint64 receivedMs, const QList<Step> &road)
    {
        const LivePrintHistoryRecord r = order(index, receivedMs);
        const QString attempt = newUpperUuid();
        LivePrintHistorySnapshot settings = LivePrintHistorySnapshot::empty();
        settings.mode = u"auto"_qs;
        for (const Step &step : road)
            store.append(kAccount, r,
                         LivePrintHistoryEvent::make(step.state, step.reason,
                                                     LivePrintHistoryTexts::usualMessage(step.reason).value_or(u"-"_qs),
                                                     settings, std::nullopt, std::nullopt, attempt, std::nullopt,
                                                     at(receivedMs + step.afterMs)));
    }

    static QList<Step> printed(qint64 totalMs)
    {
        return {{u"received"_qs, 0},
                {u"queued"_qs, 1},
                {u"dequeued"_qs, 2},
                {u"pipeline_acquired"_qs, 3},
                {u"api_started"_qs, 4},
                {u"api_completed"_qs, totalMs / 2},
                {u"encoded"_qs, totalMs / 2 + 10},
                {u"usb_sent"_qs, totalMs - 1},
                {u"sent"_qs, totalMs, LivePrintHistoryState::sent}};
    }

    Run report(const QString &database, qint64 fromMs, qint64 toMs)
    {
        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"NIMBREL_BUILD_DIR"_qs, QStringLiteral(NIMBREL_LATENCY_BUILD_DIR));
        script.setProcessEnvironment(environment);
        script.start(QStringLiteral("bash"),
                     {QStringLiteral(NIMBREL_LATENCY_SCRIPT), u"--report"_qs, database,
                      QString::number(at(fromMs).sinceReference, 'f', 3), QString::number(at(toMs).sinceReference, 'f', 3)});
        Run run;
        if (!script.waitForFinished(scaledWaitMs(kWaitMs)))
            return run;
        run.exitCode = script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
        run.out = QString::fromUtf8(script.readAllStandardOutput());
        run.err = QString::fromUtf8(script.readAllStandardError());
        return run;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Labels printed in the window give the waits; an order still waiting counts as unprinted, a
    // skipped one does not, and labels outside the window are left out.
    void figuresOfTheLabelsInAStoredHistory()
    {
        const QString folder = m_dir.filePath(u"printed"_qs);
        QString database;
        {
            LivePrintHistoryStore store(folder);
            write(store, 0, kStartMs - 5'000, printed(100));          // printed before the window
            write(store, 1, kStartMs + 1'000, printed(200));
            write(store, 2, kStartMs + 2'000, printed(400));
            write(store, 3, kStartMs + 61'000, printed(300));
            write(store, 4, kStartMs + 62'000, {{u"received"_qs, 0}, {u"queued"_qs, 1}});
            write(store, 5, kStartMs + 63'000,
                  {{u"received"_qs, 0}, {u"cancelled"_qs, 5, LivePrintHistoryState::skipped}});
            store.flush();
            database = store.databasePath(kAccount);
        }
        const Run run = report(database, kStartMs, kStartMs + 120'000);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 6);
        QVERIFY2(lines.at(0).startsWith(u"orders: 5 ("_qs), qPrintable(lines.at(0)));
        QVERIFY2(lines.at(0).contains(u"labels: 3 ("_qs), qPrintable(lines.at(0)));
        QVERIFY2(lines.at(0).contains(u"; 1 orders not printed by the end, the oldest waiting 58 s"_qs), qPrintable(lines.at(0)));
        // Without the double's send log the wait is counted from the app's read of the comment, and says so.
        QCOMPARE(lines.at(1), u"comment read to label: median 300 ms, p99 400 ms"_qs);
        QCOMPARE(lines.at(2), u"  median from the comment to: queued 1 ms, dequeued 2 ms, pipeline_acquired 3 ms, "
                              "api_started 4 ms, api_completed 150 ms, encoded 160 ms, usb_sent 299 ms, sent 300 ms"_qs);
        QCOMPARE(lines.at(3), u"  labels printed in minute 1: 2, median 400 ms, p99 400 ms"_qs);
        QCOMPARE(lines.at(4), u"  labels printed in minute 2: 1, median 300 ms, p99 300 ms"_qs);
        QCOMPARE(lines.at(5), u"the wait grew: median 400 ms in the first minute, 400 ms in the worst (minute 1), "
                              "300 ms in the last"_qs);
    }

    // Every minute is weighed, not only the first and the last: a printer that fell behind in the
    // middle of the live and caught up by its end let the wait grow. So does a minute whose slowest
    // labels waited far longer while its median stayed level (`tailMs`: a fourth label that minute).
    void theWaitOfEveryMinuteCounts_data()
    {
        QTest::addColumn<QList<qint64>>("minuteWaitsMs");
        QTest::addColumn<QList<qint64>>("tailMs");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("level") << QList<qint64>{300, 400, 350, 300} << QList<qint64>{}
                               << u"the wait stayed flat: median 300 ms in the first minute, 400 ms in the worst "
                                  "(minute 2), 300 ms in the last"_qs;
        QTest::newRow("behind in the middle") << QList<qint64>{300, 9'000, 40'000, 300} << QList<qint64>{}
                                              << u"the wait grew: median 300 ms in the first minute, 40000 ms in the "
                                                 "worst (minute 3), 300 ms in the last"_qs;
        QTest::newRow("tail rose fifteenfold, median level")
            << QList<qint64>{10, 10, 10} << QList<qint64>{46, 685, 46}
            << u"the wait grew: median 10 ms in the first minute, 10 ms in the worst (minute 1), 10 ms in the last; "
               "p99 46 ms in the first minute, 685 ms in the worst (minute 2)"_qs;
        QTest::newRow("tail rose a little") << QList<qint64>{10, 10, 10} << QList<qint64>{46, 120, 46}
                                            << u"the wait stayed flat: median 10 ms in the first minute, 10 ms in the "
                                               "worst (minute 1), 10 ms in the last"_qs;
    }

    void theWaitOfEveryMinuteCounts()
    {
        QFETCH(QList<qint64>, minuteWaitsMs);
        QFETCH(QList<qint64>, tailMs);
        QFETCH(QString, verdict);
        const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QString database;
        {
            LivePrintHistoryStore store(folder);
            // Three labels a minute, each printed in the middle of its minute.
            int index = 0;
            for (qsizetype minute = 0; minute < minuteWaitsMs.size(); ++minute) {
                const qint64 waitMs = minuteWaitsMs.at(minute);
                for (int label = 0; label < 3; ++label) {
                    const qint64 sentMs = kStartMs + minute * 60'000 + 20'000 + label * 1'000;
                    write(store, index++, sentMs - waitMs, printed(waitMs));
                }
                if (minute < tailMs.size()) {
                    const qint64 sentMs = kStartMs + minute * 60'000 + 30'000;
                    write(store, index++, sentMs - tailMs.at(minute), printed(tailMs.at(minute)));
                }
            }
            store.flush();
            database = store.databasePath(kAccount);
        }
        const Run run = report(database, kStartMs, kStartMs + minuteWaitsMs.size() * 60'000);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty(), qPrintable(run.err));
        QCOMPARE(lines.last(), verdict);
    }

    // A window without a printed label says so and fails.
    void noLabelInTheWindowFails()
    {
        const QString folder = m_dir.filePath(u"waiting"_qs);
        QString database;
        {
            LivePrintHistoryStore store(folder);
            write(store, 0, kStartMs + 1'000, {{u"received"_qs, 0}, {u"queued"_qs, 1}});
            store.flush();
            database = store.databasePath(kAccount);
        }
        const Run run = report(database, kStartMs, kStartMs + 60'000);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(u"no label was printed while measuring"_qs), qPrintable(run.err));
    }
};

NIMBREL_TEST_GUILESS_MAIN(LatencyReportTest)

} // namespace tst_latency_report

#include "tst_latency_report.moc"
