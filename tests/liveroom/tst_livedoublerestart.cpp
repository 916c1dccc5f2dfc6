// The local road walked twice over one history, as scripts/run is started again and again: the
// TikTok double program started anew for each live, the back-end double serving the same open
// sorting batch, the page printing automatically into a queue of the private CUPS scheduler. The
// second start's orders print as the first start's did; none is taken for a label printed before.
// A start that replays a saved run's comments (their message ids too) prints none of them again:
// each is recorded as a label printed before.

#include "live/LiveRoomState.h"
#include "live/wiring/LiveRoomRuntime.h"
#include "printing/history/LivePrintHistoryController.h"
#include "printing/history/LivePrintHistoryStore.h"
#include "support/LiveRoadRig.h"
#include "ui/pages/liveroom/LivePrinterCardModel.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "runner/TestRegistry.h"

#include <memory>

namespace tst_livedoublerestart {

namespace {
const QByteArray kPrintPath = "/app/cvLiveTag/printLiveTagV3";
const QString kRoom = QStringLiteral("room-tt");
// The comments each start of the double sends, every one an order by the room's rules.
constexpr int kComments = 3;
constexpr int waitMs = 60'000;

// The TikTok double program, and what it printed about itself ("key value" lines).
class TikTokDoubleProcess {
public:
    ~TikTokDoubleProcess()
    {
        m_process.kill();
        m_process.waitForFinished(scaledWaitMs(waitMs));
    }
    bool start(const QStringList &more = {})
    {
        m_process.start(QStringLiteral(NIMBREL_TIKTOK_DOUBLE_PATH),
                        QStringList{u"--rate"_qs, u"20"_qs, u"--orders"_qs, u"100"_qs, u"--limit"_qs,
                                    QString::number(kComments)}
                            + more);
        return m_process.waitForStarted(scaledWaitMs(waitMs));
    }
    QByteArray output()
    {
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }
    QByteArray value(const QByteArray &key)
    {
        for (const QByteArray &line : output().split('\n'))
            if (line.startsWith(QByteArray(key + ' ')))
                return line.mid(key.size() + 1).trimmed();
        return {};
    }

private:
    QProcess m_process;
    QByteArray m_output;
};
} // namespace

class TestLiveDoubleRestart : public QObject, LiveRoadRig {
    Q_OBJECT

public:
    TestLiveDoubleRestart() : LiveRoadRig(QStringLiteral("LiveRestartLabel"), QStringLiteral("Live Restart Label")) {}

private:
    std::unique_ptr<LivePrinterCardModel> m_card;
    std::unique_ptr<LiveRoomViewModel> m_page;

    LiveRoomRuntime &runtime() const { return *m_page->runtime(); }
    LivePrintHistoryController &history() const { return m_page->runtime()->history(); }

    QList<LivePrintHistoryRecord> storedRecords() const { return storedHistory(history().store(), history().account()); }

    // Records that came to an end, and how many were refused as printed before.
    std::pair<qsizetype, qsizetype> settledRecords() const
    {
        qsizetype settled = 0, printedBefore = 0;
        for (const LivePrintHistoryRecord &record : storedRecords()) {
            const LivePrintHistoryEvent latest = record.latest();
            if (latest.state != LivePrintHistoryState::waiting)
                ++settled;
            if (latest.reason == u"label_exists" || latest.reason == u"manual_printed")
                ++printedBefore;
        }
        return {settled, printedBefore};
    }

    // One start of the double (given `options`) and one live on it, in which `printedBefore` orders
    // are refused as printed before; the labels the service was asked for in that live.
    qsizetype walkOneLive(const QStringList &options = {}, qsizetype printedBefore = 0)
    {
        const qsizetype askedBefore = m_backend.requestsTo(kPrintPath).size();
        const qsizetype recordsBefore = storedRecords().size();
        const qsizetype refusedBefore = settledRecords().second;
        TikTokDoubleProcess tiktok;
        [&] {
            QVERIFY(tiktok.start(options));
            QTRY_VERIFY_WITH_TIMEOUT(tiktok.output().contains("ready\n"), waitMs);
            qputenv("NIMBREL_TIKTOK_WEB_HOST", tiktok.value("web-host"));
            qputenv("NIMBREL_TIKTOK_PUSH_HOST", tiktok.value("push-host"));
            qputenv("NIMBREL_TEST_CA_FILE", tiktok.value("ca-file"));

            waitForTask(m_page->startLive());
            QVERIFY2(!m_page->liveRecordId().isEmpty(), qPrintable(runtime().state().errorText()));
            const QByteArray done = "done nimbrel_live " + QByteArray::number(kComments);
            QTRY_VERIFY_WITH_TIMEOUT(tiktok.output().contains(done), waitMs);
            QTRY_COMPARE_WITH_TIMEOUT(settledRecords().first, recordsBefore + kComments, waitMs);
            QCOMPARE(settledRecords().second - refusedBefore, printedBefore);
            waitForTask(m_page->finishLive());
            QVERIFY(m_page->liveRecordId().isEmpty());
        }();
        return m_backend.requestsTo(kPrintPath).size() - askedBefore;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString problem = startRoad();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        openPage();
    }

    void cleanupTestCase()
    {
        if (m_page && !m_page->liveRecordId().isEmpty())
            waitForTask(m_page->finishLive());
        m_page.reset();
        m_card.reset();
        stopRoad();
    }

private:
    // The live room page as the application opens it at its start.
    void openPage()
    {
        m_page.reset();
        m_card = std::make_unique<LivePrinterCardModel>();
        m_page = std::make_unique<LiveRoomViewModel>();
        LiveRoomViewModel &page = *m_page;
        page.setAppState(m_app.get());
        page.useApplicationRuntime();
        page.followPrinterCard(m_card.get());
        page.setPageActive(true);

        connectPrinter(*m_card, runtime().state(), u"driver"_qs, m_queue.printerId());
        selectRoom(page, kRoom);
        if (QTest::currentTestFailed())
            return;
        page.preferences()->setPrintMode(u"auto"_qs);
        QCOMPARE(runtime().state().printMode(), LivePrintMode::Automatic);
    }

private Q_SLOTS:
    // The double started again sends the same comments with ids of their own: the second live
    // prints what the first printed, over the same batch and history.
    void theSecondStartsOrdersPrint()
    {
        const qsizetype documents = m_queue.documents().size();
        const qsizetype first = walkOneLive();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(first > 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), documents + first, waitMs);
        const qsizetype second = walkOneLive();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(second, first);
        QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), documents + first + second, waitMs);
    }

    // A start that saves its comments, then one that replays them into a new live over the same
    // batch and history: the history's guard refuses every one as printed before, and nothing
    // reaches the service or the queue.
    void aReplayedRunPrintsNothingAgain()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString saved = folder.filePath(u"run.jsonl"_qs);
        const qsizetype documents = m_queue.documents().size();
        const qsizetype first = walkOneLive({u"--save-run"_qs, saved});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(first > 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), documents + first, waitMs);
        // The application started again too: a run of its own, whose capture never saw them.
        openPage();
        if (QTest::currentTestFailed())
            return;
        const qsizetype replayed = walkOneLive({u"--replay-run"_qs, saved}, kComments);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(replayed, qsizetype(0));
        QCOMPARE(m_queue.documents().size(), documents + first);

    }
};

NIMBREL_TEST_MAIN(TestLiveDoubleRestart)

} // namespace tst_livedoublerestart

#include "tst_livedoublerestart.moc"
