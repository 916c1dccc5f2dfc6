/*
 * Feeds page and account events to a LiveRoomActivation and compares the calls it makes in return.
 * The activation gets its callbacks from actions(); those that load or save note a word in
 * m_calls, and the others answer from m_hasLoaded and m_selected, so a test sets these two fields
 * first, raises the event and then reads the list. The wait before the first load ends when the
 * test emits the gate's signal, not after a time. The token of the latest room load stays in
 * m_roomsCancellation, to show which loads hiding the page cancels.
 */
#include "core/CoroutineLambda.h"
#include "live/config/LiveRoomActivation.h"

#include <QCoro/QCoroSignal>
#include <QTest>
#include "runner/TestRegistry.h"

namespace tst_liveactivation {

namespace {
// Releases the waits for an interactive frame when the test says so.
class FrameGate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};
} // namespace

class TestLiveRoomActivation : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // m_roomsCancellation is not reset here, so a test may read it only after a room load of
        // its own has stored a token.
        m_calls.clear();
        m_hasLoaded = false;
        m_selected.reset();
        m_activation = std::make_unique<LiveRoomActivation>(actions());
    }

    void firstShowLoadsInOrder()
    {
        m_activation->pageAppeared(true);
        QVERIFY(m_calls.isEmpty());
        Q_EMIT m_gate.opened();
        // The load goes on from the signal, so the list is polled. The brackets after
        // "preferences" are empty because the first load passes an empty room id.
        QTRY_COMPARE_WITH_TIMEOUT(m_calls, QStringList({u"preferences()"_qs, u"printers"_qs, u"rooms(force)"_qs}), 30000);
    }

    void hiddenDuringTheWaitLoadsWhenShownAgain()
    {
        m_activation->pageAppeared(true);
        m_activation->activeChanged(false);
        Q_EMIT m_gate.opened();
        // The cancelled wait ends without loading.
        QTest::qWait(0);
        // An empty list proves something only after the event loop had its chance to resume the
        // cancelled wait.
        QCoreApplication::processEvents();
        QVERIFY(m_calls.isEmpty());
        m_activation->activeChanged(true);
        // Being shown again starts a new wait, which hears only an emission made after it began;
        // the earlier one does not count.
        Q_EMIT m_gate.opened();
        QTRY_COMPARE_WITH_TIMEOUT(m_calls, QStringList({u"preferences()"_qs, u"printers"_qs, u"rooms(force)"_qs}), 30000);
    }

    // Hiding the page while the first load runs cancels that load; later reloads are never cancelled.
    void hidingCancelsTheRunningFirstLoad()
    {
        m_activation->pageAppeared(true);
        Q_EMIT m_gate.opened();
        QTRY_VERIFY_WITH_TIMEOUT(m_calls.contains(u"rooms(force)"_qs), 30000);
        // A copy is needed because each later room load overwrites the member. The copy still sees
        // the cancellation of its load.
        const CancellationToken firstLoad = m_roomsCancellation;
        QVERIFY(!firstLoad.isCancelled());
        m_activation->activeChanged(false);
        QVERIFY(firstLoad.isCancelled());

        // The callbacks never set this flag, so the test marks the first load as done; from here
        // on the events take the reload path.
        m_hasLoaded = true;
        m_activation->activeChanged(true);
        m_activation->reactivated(true);
        m_activation->activeChanged(false);
        QVERIFY(!m_roomsCancellation.isCancelled());
    }

    void shownAgainAfterLoading_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("room selected") << u"room-tt"_qs
                                       << QStringList{u"flush"_qs, u"printers"_qs, u"rooms(force)"_qs, u"config(room-tt)"_qs};
        QTest::newRow("no room") << QString() << QStringList{u"flush"_qs, u"printers"_qs, u"rooms(force)"_qs};
    }
    void shownAgainAfterLoading()
    {
        QFETCH(QString, selected);
        QFETCH(QStringList, calls);
        m_hasLoaded = true;
        if (!selected.isEmpty())
            m_selected = selected;
        m_activation->activeChanged(true);
        // Compared without polling: these callbacks finish at once, so the whole chain has run
        // when activeChanged() returns.
        QCOMPARE(m_calls, calls);
        // Showing the page again never reloads the preferences: a running live keeps its rounds.
        QVERIFY(!m_calls.contains(u"preferences()"_qs));
    }

    void reactivation_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QStringList>("calls");
        // Both conditions must hold for a reload; each of the other two rows breaks one of them
        // and expects no call.
        QTest::newRow("active and loaded") << true << true
                                           << QStringList{u"printers"_qs, u"rooms(force)"_qs, u"pending selection"_qs};
        QTest::newRow("hidden") << false << true << QStringList();
        QTest::newRow("not loaded") << true << false << QStringList();
    }
    void reactivation()
    {
        QFETCH(bool, active);
        QFETCH(bool, loaded);
        QFETCH(QStringList, calls);
        m_hasLoaded = loaded;
        m_activation->reactivated(active);
        QCOMPARE(m_calls, calls);
    }

    void accountChange_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QStringList>("calls");
        // A new account reads the preferences again, which showing the page again does not do.
        QTest::newRow("shown") << true << u"20002"_qs
                               << QStringList{u"preferences()"_qs, u"printers"_qs, u"rooms(force)"_qs};
        QTest::newRow("hidden") << false << u"20002"_qs << QStringList();
        QTest::newRow("signed out") << true << QString() << QStringList();
    }
    void accountChange()
    {
        QFETCH(bool, active);
        QFETCH(QString, userId);
        QFETCH(QStringList, calls);
        m_hasLoaded = true;
        m_activation->accountChanged(active, userId);
        QCOMPARE(m_calls, calls);
    }

private:
    LiveRoomActivationActions actions()
    {
        LiveRoomActivationActions a;
        // The lambda only forwards to a static coroutine, whose parameters live in its own frame
        // and so outlast the wait.
        a.waitForFirstInteractiveFrame = [this](qint64 nanoseconds, CancellationToken cancellation) -> QCoro::Task<bool> {
            return waitForGate(&m_gate, nanoseconds, cancellation);
        };
        a.loadPrintPreferences = [this](const QString &roomId) { m_calls.append(u"preferences(%1)"_qs.arg(roomId)); };
        a.refreshPrinters = [this]() { return record(&m_calls, u"printers"_qs); };
        a.flushPendingComments = [this] { m_calls.append(u"flush"_qs); };
        a.loadRooms = [this](bool force, CancellationToken cancellation) {
            m_roomsCancellation = cancellation;
            return record(&m_calls, force ? u"rooms(force)"_qs : u"rooms"_qs);
        };
        a.applyPendingLiveRoomSelection = [this]() { return record(&m_calls, u"pending selection"_qs); };
        // Using co_return makes this lambda a coroutine itself, and its captured pointer lives in
        // the lambda object, not in the coroutine frame; hence the wrapper.
        a.loadRoomPrintConfig = coroutineLambda([this](QString roomId) -> QCoro::Task<bool> {
            m_calls.append(u"config(%1)"_qs.arg(roomId));
            co_return true;
        });
        a.hasLoaded = [this] { return m_hasLoaded; };
        a.selectedRoomId = [this] { return m_selected; };
        return a;
    }

    static QCoro::Task<bool> waitForGate(FrameGate *gate, qint64 nanoseconds, CancellationToken cancellation)
    {
        Q_ASSERT(nanoseconds == LiveRoomActivation::firstFrameWaitNanoseconds);
        // The token is read after the gate opens, so hiding the page during the wait turns the
        // answer into false.
        co_await qCoro(gate, &FrameGate::opened);
        co_return !cancellation.isCancelled();
    }

    static QCoro::Task<void> record(QStringList *calls, QString call)
    {
        calls->append(call);
        co_return;
    }

    FrameGate m_gate;
    QStringList m_calls;
    CancellationToken m_roomsCancellation;
    bool m_hasLoaded = false;
    std::optional<QString> m_selected;
    // Declared last and so destroyed first, while the fields its callbacks use still exist.
    std::unique_ptr<LiveRoomActivation> m_activation;
};

NIMBREL_TEST_GUILESS_MAIN(TestLiveRoomActivation)

} // namespace tst_liveactivation

#include "tst_liveactivation.moc"
