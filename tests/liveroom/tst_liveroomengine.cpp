// The page over its live: the comment list follows the live's comments, and what the page sets
// reaches the running decision engine: the selected room's rules and tag template, light priority
// switched off (what it holds back is released) and the settings dialog (a running bid or
// nine-grid round restarts with its new length).

#include "../pipeline/RecordingPrintTransport.h"

#include "app/AppState.h"
#include "app/Localization.h"
#include "fakes/FakeBackend.h"
#include "live/LiveRoomState.h"
#include "live/wiring/LiveRoomRuntime.h"
#include "platform/AppPaths.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"
#include "ui/pages/liveroom/LiveCommentListModel.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"

#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"

namespace tst_liveroomengine {

// The slots share one print queue and one pipeline over a recording transport, built once in
// initTestCase. Each slot then makes its own page, and so its own runtime, through parts(). Some
// slots sign in to a FakeBackend and let the page load a room; the others skip the account and
// change LiveRoomState directly, then read what the page or the engine made of it.
class TestLiveRoomEngine : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_printRoot;
    // Held by shared_ptr because both the queue and the pipeline are given it, and cleanupTestCase
    // still needs it at the end.
    std::shared_ptr<RecordingPrintTransport> m_transport = std::make_shared<RecordingPrintTransport>();
    std::unique_ptr<PrintQueue> m_queue;
    // Built on a reference to *m_queue, so it has to stay declared after m_queue: members are
    // destroyed in reverse order, which takes the pipeline down before the queue it refers to.
    std::unique_ptr<LivePrintPipeline> m_pipeline;

    // Hands out a plain pointer to the fixture's pipeline, which the fixture goes on owning. It is
    // null until initTestCase has run, and a page built from these parts must not outlive the
    // fixture.
    LiveRoomRuntimeParts parts()
    {
        LiveRoomRuntimeParts parts;
        parts.pipeline = m_pipeline.get();
        parts.printStorageRoot = m_printRoot.path();
        return parts;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid() && m_printRoot.isValid());
        // Redirected before any slot builds a page, so that application data goes to the temporary
        // folder, which is deleted with the fixture.
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_home.path());
        m_queue = std::make_unique<PrintQueue>(m_transport);
        m_pipeline = std::make_unique<LivePrintPipeline>(*m_queue, m_transport, LegacySend{},
                                                               LivePrintRecoveryStore());
    }

    // The seeded TikTok room orders by "<number>号" and blocks refunds; its template prints TSPL.
    void theSelectedRoomsRulesAndTemplateReachTheEngine()
    {
        FakeBackend backend;
        QVERIFY(backend.start());
        // The address is known only once the double has started, and it must be in the environment
        // before the login below has to reach it.
        qputenv("NIMBREL_API_BASE_URL", backend.baseURL().toString().toUtf8());
        AppState app(std::make_shared<MemoryTokenStore>());
        waitForTask(app.loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
        QVERIFY(!app.currentUserId().isEmpty());

        LiveRoomViewModel page(parts());
        page.setAppState(&app);
        page.setPageActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded() && !page.isLoadingRooms(), 20'000);
        // A copy of the list, so the iterators below stay valid even if the model refreshes its
        // rooms.
        const QList<RoomListItem> rooms = page.roomList()->rooms();
        const auto room = std::find_if(rooms.begin(), rooms.end(),
                                       [](const RoomListItem &r) { return r.id == QStringLiteral("room-tt"); });
        QVERIFY(room != rooms.end());
        // The page selects by row, so the iterator's distance from the start is turned into an
        // index.
        page.selectRoomAt(int(room - rooms.begin()));
        const LiveRoomState &state = page.runtime()->state();
        // Both conditions are needed: "not loading" by itself is also true of a page that has no
        // template at all.
        QTRY_VERIFY_WITH_TIMEOUT(!page.configuration()->isLoadingRoomTemplate() && page.configuration()->hasRoomTemplate(),
                                 20'000);

        // The amount comes back whole, suffix included: "18号" gives "18号", not "18". A bare "666"
        // lacks the suffix this room's format asks for and gives no amount.
        QCOMPARE(state.rules().printableAmount(QStringLiteral("18号")), std::optional<QString>(QStringLiteral("18号")));
        QVERIFY(!state.rules().printableAmount(QStringLiteral("666")));
        QVERIFY(state.rules().blockedKeyword(QStringLiteral("我要退款")).has_value());
        // The counterpart of the line above: an ordinary order must not trip the keyword block.
        QVERIFY(!state.rules().blockedKeyword(QStringLiteral("18号")).has_value());
        QVERIFY(!state.printConfig().historyRuleDescriptions.isEmpty());
        QCOMPARE(state.printConfig().currentTagLayout.instructionType, QStringLiteral("TSPL"));
        QCOMPARE(state.printConfig().currentTagLayout.dpi, qint64(203));
        QCOMPARE(state.printConfig().printTagWidth, qint64(40));
        QCOMPARE(state.printConfig().printTagHeight, qint64(30));
    }

    // A room with no comment format takes only plain numbers as orders when printing by itself:
    // every other comment says so on its row, in the merchant's language, until it is printed by
    // hand. With a format, by hand, or bidding, nothing is said.
    void aRoomWithoutCommentFormatSaysWhyACommentDidNotPrint_data()
    {
        QTest::addColumn<QString>("room");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<bool>("bidding");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("printedByHand");
        QTest::addColumn<bool>("noted");
        // The base case. Each later Facebook row changes one thing from it (the content, the hand
        // print, the mode or bidding), so a failing row names the condition that broke. The TikTok
        // row repeats "Looks great", which is noted on Facebook, to show that having a format is
        // enough to silence the note.
        QTest::newRow("Facebook, an order by the usual format") << u"room-fb"_qs << true << false << u"3号"_qs << false << true;
        QTest::newRow("Facebook, no order at all") << u"room-fb"_qs << true << false << u"Looks great"_qs << false << true;
        QTest::newRow("Facebook, a plain number") << u"room-fb"_qs << true << false << u"12"_qs << false << false;
        QTest::newRow("Facebook, printed by hand") << u"room-fb"_qs << true << false << u"3号"_qs << true << false;
        QTest::newRow("Facebook, by hand") << u"room-fb"_qs << false << false << u"3号"_qs << false << false;
        QTest::newRow("Facebook, bidding") << u"room-fb"_qs << true << true << u"3号"_qs << false << false;
        QTest::newRow("TikTok with its format") << u"room-tt"_qs << true << false << u"Looks great"_qs << false << false;
    }

    void aRoomWithoutCommentFormatSaysWhyACommentDidNotPrint()
    {
        QFETCH(QString, room);
        QFETCH(bool, automatic);
        QFETCH(bool, bidding);
        QFETCH(QString, content);
        QFETCH(bool, printedByHand);
        QFETCH(bool, noted);
        FakeBackend backend;
        QVERIFY(backend.start());
        qputenv("NIMBREL_API_BASE_URL", backend.baseURL().toString().toUtf8());
        AppState app(std::make_shared<MemoryTokenStore>());
        waitForTask(app.loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
        QVERIFY(!app.currentUserId().isEmpty());

        LiveRoomViewModel page(parts());
        page.setAppState(&app);
        page.setPageActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded() && !page.isLoadingRooms(), 20'000);
        // Each platform's tab selects its first room.
        page.setLiveType(room == u"room-fb"_qs ? u"7"_qs : u"0"_qs);
        QCOMPARE(page.selectedRoomId(), room);
        // The room id is compared as well, because a template may already be there for the room
        // that was selected before the tab changed.
        QTRY_VERIFY_WITH_TIMEOUT(page.configuration()->state().roomId == room && !page.configuration()->isLoadingRoomTemplate()
                                     && page.configuration()->hasRoomTemplate(),
                                 20'000);
        LiveRoomState &live = page.runtime()->state();
        // Checks the premise of the data rows: the Facebook room has no format rules and the
        // TikTok room has some. If the double's seed data changed, this would fail before the note
        // is looked at.
        QCOMPARE(live.printConfig().configRuleList.isEmpty(), room == u"room-fb"_qs);
        live.setPrintMode(automatic ? LivePrintMode::Automatic : LivePrintMode::Manual);
        live.settings.bidModeEnabled = bidding;
        live.pageActive = true;
        LiveComment comment;
        comment.id = u"c1"_qs;
        comment.user = u"Viewer"_qs;
        comment.content = content;
        live.appendCommentForCurrentVisibility(comment);
        if (printedByHand) {
            // Edits the live's own comment through a pointer, which announces nothing by itself,
            // hence the notifyChanged() that follows.
            live.listedComment(u"c1"_qs)->printed = true;
            live.notifyChanged();
        }
        const std::optional<LiveCommentRow> row = page.comments()->row(u"c1"_qs);
        QVERIFY(row);
        QCOMPARE(live.isAutomatic(), automatic);
        const QString note = LiveCommentPresentation::blockedNote(*row);
        // The note is compared as a catalogue key, not as translated text. QString() equals any
        // empty string, so a row without a note passes whether it is null or empty.
        QCOMPARE(note, noted ? LiveCommentListModel::noFormatNote : QString());
        if (!noted)
            return;
        QCOMPARE(LocalizationCatalog::shared().text(note, u"en"_qs), u"No comment format chosen: not printed as an order"_qs);
        // The key is itself the Simplified Chinese text, so that language is skipped. In every
        // other language, getting the key back would mean that the translation is absent.
        for (const QString &language : LocalizationCatalog::languages()) {
            if (language != u"zh-Hans"_qs)
                QVERIFY2(LocalizationCatalog::shared().text(note, language) != note, qPrintable(language));
        }
    }

    // The list takes what changed in the live's comments: new ones, changed ones (through the
    // engine's updates or in place), the ones held back while hidden, and a replaced list.
    void theListFollowsTheLiveComments()
    {
        LiveRoomViewModel page(parts());
        LiveRoomState &live = page.runtime()->state();
        live.pageActive = true;
        const auto comment = [](const QString &id) {
            LiveComment c;
            c.id = id;
            c.user = QStringLiteral("Viewer ") + id;
            c.content = id + QStringLiteral("号");
            return c;
        };
        const auto ids = [&page] { return page.comments()->ids(); };
        for (const QString &id : {u"a"_qs, u"b"_qs, u"c"_qs})
            live.appendCommentForCurrentVisibility(comment(id));
        // The extra parentheses keep the commas of the braced list from being read as further
        // macro arguments.
        QCOMPARE(ids(), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs}));

        // The first of two ways to change a row: this one goes through the live's update call and
        // needs no notifyChanged() from the test, unlike the edit in place below.
        live.updateComment(u"b"_qs, std::nullopt, LiveCommentRowUpdates::waiting);
        QVERIFY(page.comments()->row(u"b"_qs)->isWaiting);
        live.listedComment(u"a"_qs)->fansStatus = u"1"_qs;
        live.notifyChanged();
        QCOMPARE(page.comments()->row(u"a"_qs)->fansStatus, u"1"_qs);

        // "held" arrives while the page is hidden and "d" after it shows again. Setting the flag
        // does not release what was held, so the list first reads a, b, c, d; the flush then
        // appends "held" last, although it arrived before "d".
        live.pageActive = false;
        live.appendCommentForCurrentVisibility(comment(u"held"_qs));
        live.pageActive = true;
        live.appendCommentForCurrentVisibility(comment(u"d"_qs));
        QCOMPARE(ids(), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs}));
        live.flushPendingComments();
        QCOMPARE(ids(), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"held"_qs}));

        // None of the old ids is in the new list, so the model has to drop all five rows as well
        // as add "x".
        live.comments = {comment(u"x"_qs)};
        live.notifyChanged();
        QCOMPARE(ids(), QStringList{u"x"_qs});
        live.comments.clear();
        live.notifyChanged();
        QCOMPARE(page.comments()->count(), 0);
    }

    void lightPriorityOffReleasesTheHeldComments()
    {
        LiveRoomViewModel page(parts());
        LiveRoomState &state = page.runtime()->state();
        LiveComment held;
        held.id = QStringLiteral("c1");
        held.content = QStringLiteral("5");
        // Ten minutes ahead, so the comment cannot fall due by itself while the test runs.
        const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(600);
        QVERIFY(state.lightPriorityQueue().enqueue(held, later));
        QCOMPARE(state.lightPriorityQueue().nextDeadline(), std::optional(later));

        page.preferences()->setLightPriorityModeEnabled(false);
        // The deadline must still exist: switching the mode off makes the held comment due at once
        // instead of discarding it. An emptied queue would fail here.
        const auto due = state.lightPriorityQueue().nextDeadline();
        QVERIFY(due && *due <= QDateTime::currentDateTimeUtc());
    }

    void applyingTheDialogRestartsRunningRounds_data()
    {
        QTest::addColumn<bool>("bidRunning");
        QTest::addColumn<bool>("nineGridRunning");
        QTest::newRow("both rounds run") << true << true;
        QTest::newRow("only a bid round") << true << false;
        // Guards the opposite mistake: applying new lengths must not start a round that was not
        // running.
        QTest::newRow("no round") << false << false;
    }
    void applyingTheDialogRestartsRunningRounds()
    {
        QFETCH(bool, bidRunning);
        QFETCH(bool, nineGridRunning);
        LiveRoomViewModel page(parts());
        LiveRoomState &state = page.runtime()->state();
        // Both rounds are placed to end here. The bid starts 3 s ago and lasts 5 s; the nine-grid
        // round starts 1 s from now and lasts 1 s.
        const QDateTime soon = QDateTime::currentDateTimeUtc().addSecs(2);
        // Rounds that end in 2 s.
        if (bidRunning)
            state.bidRound.add({QUuid::createUuid(), LiveComment(), 12, QStringLiteral("12")}, soon.addSecs(-5), 5);
        if (nineGridRunning)
            state.nineGridRound.markPrinted(QStringLiteral("1"), QStringLiteral("1"), soon.addSecs(-1), 1);

        LivePrintPreferencesController &preferences = *page.preferences();
        preferences.openSettingsDialog();
        preferences.setDraftBidWaitSeconds(30);
        preferences.setDraftNineGridWindowSeconds(20);
        // The engine's clock carries its start's wall time forward monotonically: it may trail the
        // wall clock read here by a moment, never by seconds.
        const QDateTime applied = QDateTime::currentDateTimeUtc().addSecs(-1);
        preferences.applySettingsDialog();

        QCOMPARE(state.bidRound.isRunning(), bidRunning);
        QCOMPARE(state.nineGridRound.isRunning(), nineGridRunning);
        if (bidRunning) {
            // With now as T, the bound is T + 29 s. The old end, T + 2 s, fails it, and so would
            // the new length counted from the old start, T − 3 + 30 = T + 27 s. Only a round
            // restarted at the moment of applying passes.
            QVERIFY(*state.bidRound.endsAt() >= applied.addSecs(30));
            QCOMPARE(state.bidRound.countdown(), 30);
        }
        if (nineGridRunning) {
            // The bound is T + 19 s here, far beyond the old end at T + 2 s.
            QVERIFY(*state.nineGridRound.endsAt() >= applied.addSecs(20));
            QCOMPARE(state.nineGridRound.countdown(), 20);
        }
    }

    // Runs once after the last slot, while the queue and the pipeline that use the transport still
    // exist.
    void cleanupTestCase() { m_transport->release(); }
};

NIMBREL_TEST_MAIN(TestLiveRoomEngine)

} // namespace tst_liveroomengine

#include "tst_liveroomengine.moc"
