/*
 * Plays whole live sessions against the decision engine on a hand-moved clock and compares what
 * came out: the amounts printed, the history events and the messages to the merchant. A comment
 * enters through Rig::say(), which runs the posted work but moves no time; delays, rounds and
 * retries then need clock.advance(). Cases that must stop between two decisions call the engine's
 * inner steps and wait for the returned task. A restart is played by building a new Rig on the
 * label table of an earlier one, the only thing the two share. Several checks read events by
 * position, so an additional event in the engine's sequence shifts them.
 */
#include "LiveEngineDoubles.h"

#include "live/LiveDecisionEngine.h"
#include "live/LiveDecisionEngineSteps.h"
#include "live/LiveRoomState.h"
#include "platform/Sha256.h"
#include "support/AutomaticLive.h"

#include "support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <random>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"
#include "support/StandardMetaTypes.h"

// Lets the enum be a QTest data column. The macro has to stand at global scope and before the
// first use in addColumn or QFETCH.
Q_DECLARE_METATYPE(LiveDecisionEngine::Leaving)

namespace tst_liveengine {

namespace {
// A fixed start keeps expected times exact: every deadline is written as an offset from this
// moment.
const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);

// Builds one rule group from short text. " | " separates items and commas separate element, value
// and number type, so "BLOCK,退" gives element BLOCK with value 退 and "SYMBOL" sets the element
// alone. A value cannot contain a comma itself.
QList<TemplateRuleItem> segments(const QString &text)
{
    QList<TemplateRuleItem> items;
    for (const QString &segment : text.split(QStringLiteral(" | "))) {
        const QStringList f = segment.split(u',');
        TemplateRuleItem item;
        item.templateElement = f.value(0);
        if (f.size() > 1)
            item.elementValue = f[1];
        if (f.size() > 2)
            item.numberType = f[2];
        items.append(item);
    }
    return items;
}

// Member order matters: destruction runs from the bottom up, so the engine goes before the state,
// the doubles and the clock it refers to, and the state goes before the print configuration it
// points at.
struct Rig {
    QTemporaryDir root;
    // The room's print configuration the live refers to.
    LiveRoomPrintConfigState config;
    ManualLiveClock clock{t0};
    RecordingHistory history;
    TestPipeline pipeline;
    FakeSession session;
    FakeFeedback feedback;
    std::unique_ptr<LiveRoomState> state;
    std::unique_ptr<LiveDecisionEngine> engine;
    LiveDecisionEngineSteps steps() { return LiveDecisionEngineSteps(*engine); }

    // The capacity is how many candidates the state keeps in memory; a test passes a small one to
    // force the spill to disk. The live is started and configured before the engine is built, so
    // the engine begins with a running automatic session.
    explicit Rig(int capacity = LiveRoomState::candidateMemoryCapacity)
    {
        state = std::make_unique<LiveRoomState>(root.path(), nullptr, capacity);
        LiveRoomState &s = *state;
        AutomaticLive live;
        live.roomName = QStringLiteral("直播间一");
        startAutomaticLive(s, live);
        config.printTagWidth = 40;
        config.printTagHeight = 30;
        s.setPrintConfig(&config);
        pipeline.clock = &clock;
        session.state = state.get();
        engine = std::make_unique<LiveDecisionEngine>(
            s, LiveDecisionEngine::Services{clock, history, pipeline, session, feedback});
    }

    // The message id equals the comment id unless a test changes it, which makes two comments with
    // one id the same message after a restart. The batch and the time are taken from the present
    // state, so the comment must be built after any switch of batch or step of the clock.
    LiveComment comment(const QString &id, const QString &content, const QString &user = QStringLiteral("v1"),
                             bool fan = false) const
    {
        LiveComment c;
        c.id = id;
        c.messageId = id;
        c.platform = QStringLiteral("tiktok");
        c.user = QStringLiteral("买家") + user;
        c.content = content;
        c.danmuUserId = user;
        c.shortId = QStringLiteral("s-") + user;
        c.roomId = QStringLiteral("dy1");
        c.fansStatus = fan ? QStringLiteral("1") : QStringLiteral("0");
        c.printBatchId = state->sortBatchId;
        c.guardCountedAt = clock.now();
        return c;
    }

    // When this returns, an order that has nothing to wait for has already been submitted, so
    // tests may check the pipeline without moving time.
    void say(const LiveComment &c)
    {
        engine->intakeComment(c);
        ManualLiveClock::settle();
    }

    // A row that has left the list comes back as a default comment, whose flags look like those of
    // an untouched one. A test that cares whether the row exists asks currentComment() itself.
    LiveComment listed(const QString &id) const { return state->currentComment(id).value_or(LiveComment{}); }
};

// The technical text and the user message are kept apart because they show up in different places:
// the text in toasts, the user message as the reason added to the history. The byte counts matter
// for transport failures only.
LivePrintPipelineError pipelineError(LivePrintPipelineError::Kind kind, LivePrintSubmissionOutcome outcome,
                                     const QString &text, const QString &userMessage, qint64 written = 0,
                                     qint64 total = 0)
{
    LivePrintPipelineError e;
    e.kind = kind;
    e.outcome = outcome;
    e.text = text;
    e.message = text;
    e.userMessage = userMessage;
    e.typeName = QStringLiteral("Nimbrel.TestError");
    e.written = written;
    e.total = total;
    return e;
}
} // namespace

class TestLiveEngine : public QObject {
    Q_OBJECT
private slots:
    // The same two comments give opposite orders. With light priority the non-fan's order from 0 s
    // is due at 5 s, so the fan's order from 2 s overtakes it; without it each prints on arrival,
    // at 0 s and 2 s.
    void fansPrintFirstUnderLightPriority_data()
    {
        QTest::addColumn<bool>("lightPriority");
        QTest::addColumn<QStringList>("amounts");
        QTest::addColumn<QList<int>>("printedAtMs");
        QTest::addColumn<QStringList>("nonFanTrail");
        QTest::newRow("light priority") << true << QStringList{u"13"_qs, u"12"_qs} << QList<int>{2000, 5000}
                                        << QStringList{u"waiting:received"_qs, u"waiting:light_delay"_qs,
                                                       u"waiting:dequeued"_qs, u"waiting:submission_started"_qs,
                                                       u"sent:sent"_qs};
        QTest::newRow("arrival order") << false << QStringList{u"12"_qs, u"13"_qs} << QList<int>{0, 2000}
                                       << QStringList{u"waiting:received"_qs, u"waiting:queued"_qs,
                                                      u"waiting:dequeued"_qs, u"waiting:submission_started"_qs,
                                                      u"sent:sent"_qs};
    }
    void fansPrintFirstUnderLightPriority()
    {
        QFETCH(bool, lightPriority);
        QFETCH(QStringList, amounts);
        QFETCH(QList<int>, printedAtMs);
        QFETCH(QStringList, nonFanTrail);
        Rig rig;
        rig.state->settings.lightPriorityModeEnabled = lightPriority;
        rig.state->settings.lightPriorityDelaySeconds = 5;
        rig.say(rig.comment(u"n1"_qs, u"12"_qs, u"nf"_qs, false));
        rig.clock.advance(2000);
        rig.say(rig.comment(u"f1"_qs, u"13"_qs, u"fa"_qs, true));
        rig.clock.advance(10000);
        QCOMPARE(rig.pipeline.amounts(), amounts);
        // A scheduler waiting for a later deadline looks again at most every 0.1 s.
        for (int i = 0; i < 2; ++i) {
            // Taken from the time stamped at submission, so the check covers when each order
            // printed and not only the order of the two.
            const qint64 at = t0.msecsTo(rig.pipeline.calls[i].at);
            QVERIFY2(at >= printedAtMs[i] && at <= printedAtMs[i] + 100, qPrintable(QString::number(at)));
        }
        QCOMPARE(rig.history.trail(u"n1"_qs), nonFanTrail);
        if (lightPriority) {
            // The second event overall is the non-fan's delay, since nobody else had spoken by
            // then. Its deadline is the arrival time plus 5 s.
            const auto delay = rig.history.events[1];
            QCOMPARE(delay.message, u"灯牌优先：非灯牌任务延迟 5 秒。"_qs);
            QCOMPARE(delay.deadline, std::optional(HistoryTime::fromDateTime(t0.addSecs(5))));
        }
        QVERIFY(rig.listed(u"n1"_qs).printed && rig.listed(u"f1"_qs).printed);
        QCOMPARE(rig.feedback.diagnostics.filter(u" outcome-sent"_qs).size(), qsizetype(2));
        // The queue counter and the busy marks must both return to rest; one left over would show
        // work in the interface after everything had printed.
        QCOMPARE(rig.state->autoQueueCount, 0);
        QVERIFY(rig.feedback.busy.isEmpty());
    }

    void delayUsesClampedSecondsButShowsStored_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("waitedMs");
        // The wait is held between 1 s and 60 s, while the history message repeats the stored
        // number. So 0 waits 1 s but reads 0, and 90 waits 60 s but reads 90.
        QTest::newRow("zero") << 0 << 1000;
        QTest::newRow("ninety") << 90 << 60000;
    }
    void delayUsesClampedSecondsButShowsStored()
    {
        QFETCH(int, stored);
        QFETCH(int, waitedMs);
        Rig rig;
        rig.state->settings.lightPriorityModeEnabled = true;
        rig.state->settings.lightPriorityDelaySeconds = stored;
        rig.say(rig.comment(u"n1"_qs, u"12"_qs));
        // One millisecond before the due time nothing may be out. The further 200 ms leave room
        // for the scheduler, which can look up to 0.1 s late.
        rig.clock.advance(waitedMs - 1);
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(0));
        rig.clock.advance(200);
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(1));
        QCOMPARE(rig.history.events[1].message, u"灯牌优先：非灯牌任务延迟 "_qs + QString::number(stored) + u" 秒。"_qs);
    }

    // Settings, then comments "user/fan/content" (or "+ms" to let time pass), give the printed amounts
    // and the skip reasons, in order.
    void modesDecideWhatPrints_data()
    {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<QStringList>("skips");
        using L = QStringList;
        // Without a rule only a bare number is an order: 'abc' gives neither a print nor a skip,
        // because no record is opened for it, and ' 13 ' prints with its spaces removed.
        QTest::newRow("plain numbers") << L{} << L{u"a/0/12"_qs, u"b/0/abc"_qs, u"c/0/ 13 "_qs} << L{u"12"_qs, u"13"_qs} << L{};
        // Only the last accepted content counts. The second 12 is refused, but once 13 has printed
        // in between the last 12 is accepted again.
        QTest::newRow("unique") << L{u"unique"_qs} << L{u"a/0/12"_qs, u"b/0/12"_qs, u"c/0/13"_qs, u"d/0/12"_qs}
                                << L{u"12"_qs, u"13"_qs, u"12"_qs} << L{u"unique_repeat"_qs};
        // Position A3 and 3A are the same cell whichever part comes first, so one is a repeat of
        // the other. The open rule is needed because letters would otherwise not count as an
        // order.
        QTest::newRow("nine grid") << L{u"nine"_qs, u"any"_qs} << L{u"a/0/A3"_qs, u"b/0/3A"_qs, u"c/0/B3"_qs}
                                   << L{u"A3"_qs, u"B3"_qs} << L{u"nine_grid_repeat"_qs};
        // Parts as the list shows them: a keycap is its digit, a zero-width space no part.
        QTest::newRow("nine grid as shown") << L{u"nine"_qs, u"any"_qs}
                                            << L{u"a/0/A3"_qs, u"b/0/3\uFE0F\u20E3A"_qs, u"c/0/A\u200B3"_qs, u"d/0/B3"_qs}
                                            << L{u"A3"_qs, u"B3"_qs} << L{u"nine_grid_repeat"_qs, u"nine_grid_repeat"_qs};
        // Invisible characters and the keycap mark are removed before the number test, so both
        // contents count as plain numbers even without an open rule.
        QTest::newRow("plain numbers as shown") << L{} << L{u"a/0/1\u200B2"_qs, u"b/0/1\u00AD3\uFE0F"_qs}
                                                << L{u"12"_qs, u"13"_qs} << L{};
        // Keyed as the list shows them: what draws nothing is no difference, a printed label keeps it.
        QTest::newRow("unique as read")
            << L{u"unique"_qs, u"any"_qs}
            << L{u"a/0/12号"_qs, u"b/0/12号"_qs, u"c/0/1\u200B2号"_qs, u"d/0/12\uFE0F号"_qs, u"e/0/12号"_qs,
                 u"f/0/1\u00AD2号"_qs}
            << L{u"12号"_qs} << L(5, u"unique_repeat"_qs);
        QTest::newRow("repeat as read")
            << L{u"repeat-same"_qs, u"any"_qs}
            << L{u"x/0/1\u200B2号"_qs, u"x/0/12号"_qs, u"x/0/12\uFE0F号"_qs, u"x/0/1\u00AD2号"_qs}
            << L{u"1\u200B2号"_qs} << L(3, u"same_user_repeat"_qs);
        // 31 s later the round is over and its cells are free again, so the same combination
        // prints a second time.
        QTest::newRow("nine grid round ends") << L{u"nine"_qs, u"any"_qs}
                                              << L{u"a/0/A3"_qs, u"+31000"_qs, u"b/0/3A"_qs}
                                              << L{u"A3"_qs, u"3A"_qs} << L{};
        // With this filter any second order of one user inside the window is refused, whatever its
        // amount; another user with the same amount is not affected.
        QTest::newRow("repeat any amount") << L{u"repeat"_qs} << L{u"x/0/12"_qs, u"x/0/13"_qs, u"y/0/13"_qs}
                                           << L{u"12"_qs, u"13"_qs} << L{u"same_user_repeat"_qs};
        // Here the amount is part of the comparison: 13 goes through for the same user, and only
        // the return of 12 is a repeat.
        QTest::newRow("repeat same amount") << L{u"repeat-same"_qs} << L{u"x/0/12"_qs, u"x/0/13"_qs, u"x/0/12"_qs}
                                            << L{u"12"_qs, u"13"_qs} << L{u"same_user_repeat"_qs};
        // After 5 s the user's earlier order no longer blocks a new one.
        QTest::newRow("repeat window over") << L{u"repeat"_qs} << L{u"x/0/12"_qs, u"+5000"_qs, u"x/0/13"_qs}
                                            << L{u"12"_qs, u"13"_qs} << L{};
        QTest::newRow("fans only") << L{u"fans-only"_qs} << L{u"n/0/12"_qs, u"f/1/13"_qs} << L{u"13"_qs} << L{u"only_fans"_qs};
        // A room of this type has no fan badges, so the fans-only switch is ignored and both
        // print; obeying it would leave nothing to print.
        QTest::newRow("fans only without badges") << L{u"fans-only"_qs, u"type:3"_qs} << L{u"n/0/12"_qs, u"f/1/13"_qs}
                                                  << L{u"12"_qs, u"13"_qs} << L{};
        QTest::newRow("blocked word") << L{u"any"_qs, u"block:退"_qs} << L{u"a/0/12退"_qs, u"b/0/13"_qs} << L{u"13"_qs}
                                      << L{u"blocked_keyword"_qs};
        // The blacklist needs both a level above zero in the context and the current account among
        // those who set it, here u1.
        QTest::newRow("blacklist") << L{u"black:bad"_qs} << L{u"bad/0/12"_qs, u"ok/0/13"_qs} << L{u"13"_qs}
                                   << L{u"blacklist"_qs};
        // With both modes on, a fan's order removes the waiting order of a non-fan even though the
        // amounts differ, so just one of the two prints.
        QTest::newRow("fan wins in unique mode") << L{u"light"_qs, u"unique"_qs} << L{u"n/0/12"_qs, u"f/1/13"_qs}
                                                 << L{u"13"_qs} << L{u"fan_competition_removed"_qs};
        // The first bid of 12 beats the later equal one, which leaves two losers with a reason.
        // '12件' is not a pure number, so it is no bid and gets no record.
        QTest::newRow("bids") << L{u"bid"_qs} << L{u"a/0/10"_qs, u"b/0/12"_qs, u"c/0/12"_qs, u"d/0/12件"_qs}
                              << L{u"12"_qs} << L{u"bid_round_decided"_qs, u"bid_round_decided"_qs};
        // In the second round the highest bid belongs to a user who printed shortly before. Its
        // refusal does not end the round: the next candidate, 10, is printed in its place.
        QTest::newRow("bid winner repeats") << L{u"bid"_qs, u"repeat"_qs}
                                            << L{u"a/0/5"_qs, u"+6000"_qs, u"a/0/12"_qs, u"b/0/10"_qs}
                                            << L{u"5"_qs, u"10"_qs} << L{u"same_user_repeat"_qs};
    }
    void modesDecideWhatPrints()
    {
        QFETCH(QStringList, settings);
        QFETCH(QStringList, script);
        QFETCH(QStringList, printed);
        QFETCH(QStringList, skips);
        Rig rig;
        LiveRoomState &s = *rig.state;
        QList<QList<TemplateRuleItem>> groups;
        // Flags only change settings or collect rule groups here. The rules are built once
        // afterwards, since several flags may add groups to the same set.
        for (const QString &flag : settings) {
            if (flag == u"unique")
                s.settings.uniqueMode = true;
            else if (flag == u"nine")
                s.settings.nineGridModeEnabled = true;
            else if (flag == u"bid")
                s.settings.bidModeEnabled = true;
            else if (flag == u"repeat") {
                // Set explicitly, so this case tests the any-amount filter whatever the default
                // is.
                s.settings.repeatFilterEnabled = true;
                s.settings.repeatFilterSameNumberOnly = false;
            }
            else if (flag == u"repeat-same")
                s.settings.repeatFilterEnabled = s.settings.repeatFilterSameNumberOnly = true;
            else if (flag == u"fans-only")
                s.settings.onlyPrintFans = true;
            else if (flag == u"light")
                s.settings.lightPriorityModeEnabled = true;
            else if (flag == u"any")
                groups.append(segments(u"SYMBOL"_qs));
            else if (flag.startsWith(u"block:"))
                groups.append(segments(u"BLOCK,"_qs + flag.mid(6)));
            else if (flag.startsWith(u"type:"))
                s.selectedRoom->liveType = flag.mid(5);
            else if (flag.startsWith(u"black:"))
                rig.session.contexts.insert(flag.mid(6), LiveCommentUserContextResponse{std::nullopt, 2, QStringList{u"u1"_qs}});
        }
        rig.config.rules = LiveCommentRules(groups, {});
        // Started after the modes are set, because the ticker drives the rounds that these modes
        // open. It is stopped again at the end so that no tick outlives the case.
        rig.engine->refreshAutoModeTicker();
        int n = 0;
        for (const QString &step : script) {
            if (step.startsWith(u'+')) {
                rig.clock.advance(step.mid(1).toInt());
                continue;
            }
            // Fields are user, fan flag and content. Ids count up as c1, c2 and so on, and a pause
            // takes no number.
            const QStringList f = step.split(u'/');
            rig.say(rig.comment(u"c"_qs + QString::number(++n), f[2], f[0], f[1] == u"1"));
        }
        // Long enough for the default light delay and a bid round to run out, so a missing print
        // means a refusal and not an order still waiting.
        rig.clock.advance(15000);
        QCOMPARE(rig.pipeline.amounts(), printed);
        QCOMPARE(rig.history.skipReasons(), skips);
        rig.engine->stopAutoModeTicker();
    }

    // The second order is refused with one toast, and its record points at the order that caused
    // the refusal, so the merchant can follow the link from the skipped row.
    void uniqueRepeatToastsFromTheQueueOnly()
    {
        Rig rig;
        rig.state->settings.uniqueMode = true;
        rig.say(rig.comment(u"a"_qs, u"12"_qs, u"x"_qs));
        rig.say(rig.comment(u"b"_qs, u"12"_qs, u"y"_qs));
        QCOMPARE(rig.feedback.toasts, QStringList{u"孤品模式：已有相同内容的打印任务"_qs});
        QCOMPARE(rig.history.last(u"b"_qs)->related, std::optional(rig.history.recordID(u"a"_qs)));
    }

    void bidCountdownRestartsOnlyOnANewHighest()
    {
        Rig rig;
        LiveRoomState &s = *rig.state;
        s.settings.bidModeEnabled = true;
        s.settings.bidWaitSeconds = 3; // below 5: a round lasts 5 s
        // The round begins with the first bid and not with the mode, so its end is counted from
        // this comment: t0 plus 5 s.
        rig.say(rig.comment(u"a"_qs, u"10"_qs, u"a"_qs));
        QCOMPARE(s.bidRound.endsAt(), std::optional(t0.addSecs(5)));
        QCOMPARE(s.bidRound.countdown(), 5);
        rig.clock.advance(1000);
        rig.say(rig.comment(u"b"_qs, u"12"_qs, u"b"_qs));
        // A higher bid at 1 s gives the full 5 s again, hence 6 s.
        QCOMPARE(s.bidRound.endsAt(), std::optional(t0.addSecs(6)));
        rig.clock.advance(1000);
        // An equal and a lower bid join the round but leave its end and its leader alone; the
        // earlier of two equal bids stays on top.
        rig.say(rig.comment(u"c"_qs, u"12"_qs, u"c"_qs));
        rig.say(rig.comment(u"d"_qs, u"8"_qs, u"d"_qs));
        QCOMPARE(s.bidRound.endsAt(), std::optional(t0.addSecs(6)));
        QCOMPARE(s.bidRound.top()->comment.id, u"b"_qs);
        QCOMPARE(s.bidRound.candidates().size(), qsizetype(4));
        QCOMPARE(rig.history.last(u"d"_qs)->reason, u"bid_waiting"_qs);
    }

    void bidRoundWaitsForThePrinterAndClearsOnModeChange()
    {
        Rig rig;
        LiveRoomState &s = *rig.state;
        s.settings.bidModeEnabled = true;
        rig.engine->refreshAutoModeTicker();
        rig.say(rig.comment(u"a"_qs, u"10"_qs, u"a"_qs));
        rig.say(rig.comment(u"b"_qs, u"20"_qs, u"b"_qs));
        // The id stays and the name goes, which already counts as disconnected.
        s.setConnectedPrinter(s.connectedPrinterId(), QString());
        rig.clock.advance(8000);
        // The countdown is 3 s past its end and rests at zero. The round is kept undecided instead
        // of choosing a winner that could not be printed.
        QCOMPARE(s.bidRound.countdown(), 0);
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(0));
        s.setConnectedPrinter(s.connectedPrinterId(), u"P1"_qs);
        // No new bid is needed: the next tick finds the printer back and decides the round that
        // was waiting.
        rig.clock.advance(1000);
        QCOMPARE(rig.pipeline.amounts(), QStringList{u"20"_qs});
        QCOMPARE(rig.history.last(u"a"_qs)->reason, u"bid_round_decided"_qs);
        QVERIFY(s.bidRound.isFinished());
        // A new bid, then the mode changes: the waiting bid is cancelled and the countdown resets.
        rig.say(rig.comment(u"c"_qs, u"30"_qs, u"c"_qs));
        QVERIFY(!s.bidRound.isFinished());
        rig.engine->clearBidRound();
        QCOMPARE(rig.history.last(u"c"_qs)->message, u"竞拍模式或批次已变化，本轮待打印出价已取消。"_qs);
        QCOMPARE(s.bidRound.countdown(), 5);
        QVERIFY(s.bidRound.candidates().isEmpty() && !s.bidRound.isRunning());
        rig.engine->stopAutoModeTicker();
    }

    void settingsChangeRestartsRoundsAndReleasesDelays()
    {
        Rig rig;
        LiveRoomState &s = *rig.state;
        s.settings.lightPriorityModeEnabled = true;
        // The delay is far longer than the whole test, so the later print can only come from
        // releasing it.
        s.settings.lightPriorityDelaySeconds = 30;
        s.settings.nineGridModeEnabled = true;
        s.settings.nineGridWindowSeconds = 0; // a round lasts at least 1 s
        rig.config.rules = LiveCommentRules({segments(u"SYMBOL"_qs)}, {});
        // A fan's order skips the delay, prints at once and opens the nine-grid round.
        rig.say(rig.comment(u"f"_qs, u"A1"_qs, u"f"_qs, true));
        QCOMPARE(s.nineGridRound.countdown(), 1);
        QCOMPARE(s.nineGridRound.endsAt(), std::optional(t0.addSecs(1)));
        rig.say(rig.comment(u"n"_qs, u"B1"_qs, u"n"_qs, false));
        rig.clock.advance(500);
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(1));
        s.settings.nineGridWindowSeconds = 20;
        s.settings.lightPriorityModeEnabled = false;
        rig.steps().applySettingsChange();
        // The round restarts from the moment of the change, not from its first order: 0.5 s
        // already passed plus 20 s gives 20.5 s.
        QCOMPARE(s.nineGridRound.endsAt(), std::optional(t0.addMSecs(20500)));
        QCOMPARE(s.nineGridRound.countdown(), 20);
        // Turning light priority off makes the delayed order due at once, although 29 s of its
        // delay were left.
        rig.clock.advance(200);
        QCOMPARE(rig.pipeline.amounts(), (QStringList{u"A1"_qs, u"B1"_qs}));
        rig.engine->stopAutoModeTicker();
    }

    // A winner that cannot be printed stays with its round. Putting it into the light-priority
    // queue as well would give two owners to one order and could print it twice.
    void deferredBidWinnerIsRetriedNotRequeued()
    {
        Rig rig;
        LiveRoomState &s = *rig.state;
        s.settings.bidModeEnabled = true;
        rig.say(rig.comment(u"a"_qs, u"10"_qs, u"a"_qs));
        // The countdown ends while printing is possible; the printer disappears as the winner waits.
        rig.clock.advance(5000);
        // No ticker runs here, so the countdown is ended by hand and the decision is called
        // directly; that leaves a gap in which the printer can be taken away.
        s.bidRound.stopCountdown(s.bidRoundLength());
        s.setConnectedPrinter(QString(), s.connectedPrinterName());
        auto deciding = rig.steps().finalizeBidRound();
        waitForTask(std::move(deciding));
        QCOMPARE(rig.history.last(u"a"_qs)->reason, u"automatic_not_ready"_qs);
        QCOMPARE(s.lightPriorityQueue().count(), qsizetype(0));
        // The index still points at the same candidate and the round is neither busy nor used up,
        // which is the state the next tick needs to try it again.
        QCOMPARE(s.bidRound.printRound().index, qsizetype(0));
        QVERIFY(!s.bidRound.printRound().isProcessing && !s.bidRound.printRound().isExhausted());
        s.setConnectedPrinter(u"usb:1"_qs, s.connectedPrinterName());
        auto tick = rig.steps().tickAutoMode();
        waitForTask(std::move(tick));
        ManualLiveClock::settle();
        QCOMPARE(rig.pipeline.amounts(), QStringList{u"10"_qs});
    }

    void submissionErrorTable_data()
    {
        using K = LivePrintPipelineError::Kind;
        using O = LivePrintSubmissionOutcome;
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<K>("kind");
        QTest::addColumn<O>("failureOutcome");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("userMessage");
        QTest::addColumn<int>("written");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("failedFlag");
        QTest::addColumn<bool>("unknownFlag");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<O>("outcome");
        // The user message is added to the fixed history text behind this label. A case with an
        // empty user message expects the fixed text alone.
        const QString why = u" 原因：网络连接已断开"_qs;
        QTest::newRow("sent") << true << K::other << O::sent << QString() << QString() << 0 << u"sent"_qs << u"sent"_qs
                              << u"标签已发送到打印机。"_qs << false << false << false << QString() << O::sent;
        QTest::newRow("unknown") << false << K::printFailure << O::unknown << u"x"_qs << u"网络连接已断开"_qs << 0
                                 << u"unknown"_qs << u"unknown"_qs << (u"打印结果未知，请先核对出纸；不会自动重打。"_qs + why)
                                 << true << false << true << u"打印结果未知，请先核对，未自动重打"_qs << O::unknown;
        // The label was made but not sent. It counts as failed and not as unknown, because it is
        // certain that nothing came out.
        QTest::newRow("resolved not sent")
            << false << K::printFailure << O::resolvedNotSent << u"设置已变化"_qs << u"网络连接已断开"_qs << 0 << u"failed"_qs
            << u"failed"_qs << (u"标签已生成但未发送；原标签已保留，可点击原弹幕重试。"_qs + why) << true << true << false
            << u"设置已变化；原标签已保留，可点击原弹幕重试"_qs << O::resolvedNotSent;
        QTest::newRow("rejected") << false << K::printFailure << O::rejectedBeforeBusiness << u"批次已完成"_qs << QString() << 0
                                  << u"failed"_qs << u"failed"_qs << u"本次打印在发送前失败，未提交到打印机。"_qs << true
                                  << true << false << u"打印未提交：批次已完成"_qs << O::rejectedBeforeBusiness;
        // A cancelled submission is unknown whatever outcome the error carries: the interruption
        // may have come after the data left.
        QTest::newRow("cancelled") << false << K::cancellation << O::unknown << u"cancelled"_qs << QString() << 0
                                   << u"unknown"_qs << u"submission_cancelled"_qs
                                   << u"打印发送被中断，结果未知；不会自动重打。"_qs << false << false << true
                                   << u"打印发送被中断，结果未知且不会自动重打"_qs << O::unknown;
        QTest::newRow("driver uncertain") << false << K::driverSubmissionUncertain << O::unknown << u"队列无应答"_qs
                                          << QString() << 0 << u"unknown"_qs << u"driver_unknown"_qs
                                          << u"系统打印队列提交结果未知，请核对队列和出纸；不会自动重打。"_qs << false
                                          << false << true << u"队列无应答"_qs << O::unknown;
        // Ten of a hundred bytes have gone, so paper may have come out and the result is unknown.
        // The next case, with no bytes written, is a definite failure that may be tried again.
        QTest::newRow("partial transfer") << false << K::transportFailed << O::unknown << u"断开"_qs << QString() << 10
                                          << u"unknown"_qs << u"transport_unknown"_qs
                                          << u"打印发送中断，已发送部分数据，结果未知；不会自动重打。"_qs << false << false
                                          << true << u"打印发送中断（10/100 字节），结果未知且不会自动重打"_qs << O::unknown;
        QTest::newRow("nothing transferred") << false << K::transportFailed << O::unknown << u"断开"_qs << QString() << 0
                                             << u"failed"_qs << u"transport_not_sent"_qs
                                             << u"打印数据未发送，请检查打印机连接。"_qs << false << true << false
                                             << u"打印未发送：断开"_qs << O::unknown;
        QTest::newRow("unclassified") << false << K::other << O::unknown << u"boom"_qs << QString() << 0 << u"unknown"_qs
                                      << u"unclassified_error"_qs
                                      << u"打印流程发生未分类异常，未取得完整结果；请核对出纸并导出诊断记录。"_qs << true
                                      << false << true << u"打印失败：boom"_qs << O::unknown;
        // Detail beyond 240 characters is cut: 300 go in and 240 remain after the fixed text.
        QTest::newRow("long detail") << false << K::other << O::unknown << u"boom"_qs << QString(300, u'长') << 0
                                     << u"unknown"_qs << u"unclassified_error"_qs
                                     << (u"打印流程发生未分类异常，未取得完整结果；请核对出纸并导出诊断记录。 原因："_qs
                                         + QString(240, u'长'))
                                     << true << false << true << u"打印失败：boom"_qs << O::unknown;
    }
    void submissionErrorTable()
    {
        QFETCH(bool, succeeds);
        QFETCH(LivePrintPipelineError::Kind, kind);
        QFETCH(LivePrintSubmissionOutcome, failureOutcome);
        QFETCH(QString, text);
        QFETCH(QString, userMessage);
        QFETCH(int, written);
        QFETCH(QString, state);
        QFETCH(QString, reason);
        QFETCH(QString, message);
        QFETCH(bool, typed);
        QFETCH(bool, failedFlag);
        QFETCH(bool, unknownFlag);
        QFETCH(QString, toast);
        QFETCH(LivePrintSubmissionOutcome, outcome);
        Rig rig;
        // In manual mode the intake lists the comment and opens its record but submits nothing, so
        // the direct call below is the only submission.
        rig.state->setPrintMode(LivePrintMode::Manual);
        const LiveComment c = rig.comment(u"c1"_qs, u"12"_qs);
        rig.say(c);
        if (!succeeds)
            rig.pipeline.script.push_back(pipelineError(kind, failureOutcome, text, userMessage, written, 100));
        auto submitting = rig.steps().submitPrint(c, u"12"_qs, 1, false);
        // The outcome goes back to the caller as well as into the record. The row below must agree
        // with both, and just one of its three result flags is set.
        QCOMPARE(toString(waitForTask(std::move(submitting))), toString(outcome));
        const auto last = rig.history.last(u"c1"_qs);
        QVERIFY(last);
        QCOMPARE(RecordingHistory::stateName(last->state), state);
        QCOMPARE(last->reason, reason);
        QCOMPARE(last->message, message);
        QCOMPARE(last->errorType.has_value(), typed);
        const LiveComment row = rig.listed(u"c1"_qs);
        QVERIFY(!row.isWaiting && !row.checked);
        QCOMPARE(row.printed, succeeds);
        QCOMPARE(row.printFailed, failedFlag);
        QCOMPARE(row.printUnknown, unknownFlag);
        // Success gives the row a new attempt id, so a later print counts as another attempt.
        // After a failure the old id stays and a retry is still the same one.
        QCOMPARE(row.printAttemptID != c.printAttemptID, succeeds);
        QCOMPARE(rig.feedback.toasts.value(0), toast);
        QVERIFY(rig.state->printingCommentIds.isEmpty());
        QVERIFY(rig.feedback.busy.isEmpty());
        // One switch on and one off, for failures as well; a path that forgot the second would
        // leave the interface locked.
        QCOMPARE(rig.feedback.busyLog.size(), qsizetype(2));
        QVERIFY(rig.feedback.busyLog[0].startsWith(u"+live-room.print-write."_qs));
        QCOMPARE(rig.history.trail(u"c1"_qs).value(1), u"waiting:submission_started"_qs);
    }

    // Each case is turned away before the pipeline. What differs is what is left behind: an event,
    // a toast, both or nothing.
    void submissionRefusals_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("trail"); // last event, empty: none written
        QTest::addColumn<QString>("toast");
        QTest::newRow("other batch") << u"batch"_qs << false << u"failed:batch_incomplete"_qs << u"直播批次信息不完整，请重新开始直播"_qs;
        QTest::newRow("no room") << u"room"_qs << true << u"failed:batch_incomplete"_qs << u"直播批次信息不完整，请重新开始直播"_qs;
        // The same missing printer is judged by who asked. An automatic order goes on waiting for
        // it, while a click fails at once so that the merchant gets an answer.
        QTest::newRow("no printer, automatic") << u"printer"_qs << false << u"waiting:printer_unavailable"_qs << u"请先连接打印机"_qs;
        QTest::newRow("no printer, manual") << u"printer"_qs << true << u"failed:printer_unavailable"_qs << u"请先连接打印机"_qs;
        QTest::newRow("caller says no") << u"caller"_qs << false << u"skipped:cancelled"_qs << QString();
        // A comment already being printed has its own record running, so the second request writes
        // no event; only a click is told why nothing happened.
        QTest::newRow("already printing, automatic") << u"inflight"_qs << false << QString() << QString();
        QTest::newRow("already printing, manual") << u"inflight"_qs << true << QString() << u"该弹幕正在打印队列中"_qs;
    }
    void submissionRefusals()
    {
        QFETCH(QString, change);
        QFETCH(bool, manual);
        QFETCH(QString, trail);
        QFETCH(QString, toast);
        Rig rig;
        rig.state->setPrintMode(LivePrintMode::Manual);
        LiveComment c = rig.comment(u"c1"_qs, u"12"_qs);
        rig.say(c);
        // A click writes to its own record, which must be open before the submission or its events
        // would be dropped.
        if (manual)
            rig.steps().beginHistory(c, true, true);
        const qsizetype before = rig.history.events.size();
        std::function<bool()> shouldSubmit;
        // Only this copy is changed, after the row was listed, as when the batch moves on between
        // the decision and the print.
        if (change == u"batch")
            c.printBatchId = u"b0"_qs;
        else if (change == u"room")
            rig.state->selectedRoom->id.reset();
        else if (change == u"printer")
            rig.state->setConnectedPrinter(QString(), rig.state->connectedPrinterName());
        else if (change == u"caller")
            shouldSubmit = [] { return false; };
        else if (change == u"inflight")
            rig.state->printingCommentIds.insert(c.id);
        auto submitting = rig.steps().submitPrint(c, u"12"_qs, 1, manual, shouldSubmit);
        QCOMPARE(toString(waitForTask(std::move(submitting))), u"rejectedBeforeBusiness"_qs);
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(0));
        const QString key = manual ? u"c1:manual"_qs : u"c1"_qs;
        if (trail.isEmpty())
            QCOMPARE(rig.history.events.size(), before);
        else
            QCOMPARE(rig.history.trail(key).last(), trail);
        QCOMPARE(rig.feedback.toasts.value(0), toast);
        // A refused order must not leave its row marked as waiting, and an empty log shows that
        // the refusal came before the busy mark was set.
        QVERIFY(!rig.listed(u"c1"_qs).isWaiting);
        QVERIFY(rig.feedback.busyLog.isEmpty());
    }

    void requestCarriesTheCommentAndThePage()
    {
        Rig rig;
        rig.state->setPrintMode(LivePrintMode::Manual);
        rig.state->setConnectedPrinter(u"driver:Office"_qs, rig.state->connectedPrinterName());
        // A blank user id and, below, an empty user name exercise the fallbacks: the label gets
        // the general name 用户, and the other name field is passed on separately.
        LiveComment c = rig.comment(u"id-9"_qs, u"12"_qs, u"  "_qs);
        c.messageId = u" m-9 "_qs;
        c.user.clear();
        c.danmuUserName = u"name"_qs;
        // The stored source carries an action id from earlier. The request must replace it with
        // the comment's own attempt id, which is also passed to the pipeline as the candidate id.
        c.facebookSource = QJsonObject{{u"videoId"_qs, u"v"_qs}, {u"commentId"_qs, u"c"_qs}, {u"authorId"_qs, u"a"_qs},
                                       {u"displayName"_qs, u"d"_qs}, {u"content"_qs, u"12"_qs}, {u"createdAt"_qs, 1.0},
                                       {u"actionId"_qs, u"old"_qs}};
        rig.say(c);
        auto submitting = rig.steps().submitPrint(c, u"12"_qs, 3, true);
        QCOMPARE(toString(waitForTask(std::move(submitting))), u"sent"_qs);
        const PrintLiveTagV3Request &request = rig.pipeline.calls.first().request;
        QCOMPARE(request.userId, u"u1"_qs);
        QCOMPARE(request.userRoomId, u"room-1"_qs);
        QCOMPARE(request.liveRecordId, u"r1"_qs);
        QCOMPARE(request.sortBatchId, u"b1"_qs);
        QCOMPARE(request.dyRoomId, u"dy1"_qs);
        QCOMPARE(request.tagSizeWidth, 40);
        QCOMPARE(request.printEngineVersion, u"native-desktop-v3.1"_qs);
        QCOMPARE(request.facebookSource->actionId, c.printAttemptID);
        // It is the service's own request body.
        QCOMPARE(request.toJson().value(u"userRoomId"_qs).toString(), u"room-1"_qs);
        QCOMPARE(rig.pipeline.calls.first().candidateID, c.printAttemptID);
        const PrintOrderTagV3Request &order = request.orderTagList.first();
        // The message id goes out with its spaces untouched.
        QCOMPARE(order.orderNameId, u" m-9 "_qs);
        QCOMPARE(order.orderName, u"用户"_qs);
        QCOMPARE(order.amountCount, 3);
        QCOMPARE(order.danmuUserName, std::optional(u"name"_qs));
        // A manual print reports twice, when it starts and when it is accepted; the second toast
        // shows that the submission came back without an error.
        QCOMPARE(rig.feedback.toasts, (QStringList{u"正在准备打印…"_qs, u"已提交打印队列"_qs}));
        QCOMPARE(rig.history.stages, QStringList{u"id-9/pipeline_enter"_qs});
    }

    // However many acceptances are started together, one is at the pipeline and the rest queue at
    // the gate. This lets each later one be judged against the result of the one before it.
    void acceptancesPassTheGateOneAtATime()
    {
        Rig rig;
        rig.pipeline.hold = true;
        std::vector<QCoro::Task<LivePrintSubmissionOutcome>> running;
        for (const QString &id : {u"a"_qs, u"b"_qs, u"c"_qs}) {
            const LiveComment c = rig.comment(id, u"1"_qs, id);
            // Added to the list directly and not through the intake, which would start submissions
            // of its own beside the ones made here.
            rig.state->comments.append(c);
            running.push_back(rig.steps().tryAcceptAutoPrint(c, u"1"_qs + id, u"1"_qs + id, true, std::nullopt));
        }
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(1));
        QCOMPARE(rig.state->autoSubmissionGate.waiterCount(), qsizetype(2));
        for (int i = 2; i <= 3; ++i) {
            // Each release lets through one more and no further, so the count grows by one per
            // round of the loop.
            rig.pipeline.releaseOne();
            ManualLiveClock::settle();
            QCOMPARE(rig.pipeline.calls.size(), qsizetype(i));
        }
        rig.pipeline.releaseOne();
        ManualLiveClock::settle();
        for (auto &task : running)
            QCOMPARE(toString(waitForTask(std::move(task))), u"sent"_qs);
        QCOMPARE(rig.pipeline.orderIds(), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs}));
        QVERIFY(!rig.state->autoSubmissionGate.busy());
    }

    // Whether a print is still possible is asked again after the wait at the gate, because the
    // printer can go in the meantime. The orders are then deferred and get no skip reason.
    void printerLostWhileWaitingAtTheGateDefers()
    {
        Rig rig;
        rig.pipeline.hold = true;
        const LiveComment a = rig.comment(u"a"_qs, u"11"_qs, u"a"_qs);
        const LiveComment b = rig.comment(u"b"_qs, u"12"_qs, u"b"_qs);
        rig.state->comments << a << b;
        rig.steps().beginHistory(a, false, false);
        rig.steps().beginHistory(b, false, false);
        rig.state->settings.bidModeEnabled = true;
        auto first = rig.steps().tryAcceptAutoPrint(a, u"11"_qs, u"11"_qs, true, std::nullopt);
        auto second = rig.steps().tryAcceptAutoPrint(b, u"12"_qs, u"12"_qs, true, std::nullopt);
        // The same comment is tried a second time, now on behalf of the bid round's generation, to
        // show that the two ways of deferring differ.
        auto bid = rig.steps().tryAcceptAutoPrint(b, u"12"_qs, u"12"_qs, false, rig.state->bidRound.printRound().generation);
        rig.state->setConnectedPrinter(QString(), rig.state->connectedPrinterName());
        rig.pipeline.releaseOne();
        ManualLiveClock::settle();
        QCOMPARE(toString(waitForTask(std::move(first))), u"sent"_qs);
        QCOMPARE(toString(waitForTask(std::move(second))), u"deferred"_qs);
        // A bid round's print is not put back: its round tries it again.
        QCOMPARE(toString(waitForTask(std::move(bid))), u"deferred"_qs);
        QCOMPARE(rig.history.last(u"b"_qs)->reason, u"automatic_not_ready"_qs);
        QVERIFY(rig.history.skipReasons().isEmpty());
        // Of the two deferred attempts only the queue's own is put back; with the bid's attempt
        // added as well the count would be 2.
        QCOMPARE(rig.state->lightPriorityQueue().count(), qsizetype(1));
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(1));
    }

    void printerLostKeepsCandidatesQueued()
    {
        Rig rig;
        rig.pipeline.hold = true;
        rig.say(rig.comment(u"a"_qs, u"11"_qs, u"a"_qs));
        rig.say(rig.comment(u"b"_qs, u"12"_qs, u"b"_qs));
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(1));
        rig.state->setConnectedPrinter(QString(), rig.state->connectedPrinterName());
        rig.pipeline.releaseOne();
        rig.clock.advance(1000);
        // The order keeps its queued reason: with no printer the scheduler does not even take it
        // out, so the history shows no false start.
        QCOMPARE(rig.history.last(u"b"_qs)->reason, u"queued"_qs);
        QCOMPARE(rig.state->lightPriorityQueue().count(), qsizetype(1));
        // Released before the printer returns, so that the waiting order passes straight through
        // when its turn comes.
        rig.pipeline.hold = false;
        rig.state->setConnectedPrinter(u"usb:1"_qs, rig.state->connectedPrinterName());
        rig.clock.advance(300);
        QCOMPARE(rig.pipeline.amounts(), (QStringList{u"11"_qs, u"12"_qs}));
        QCOMPARE(rig.history.last(u"b"_qs)->reason, u"sent"_qs);
    }

    void uncertainPrintsStillCountForTheModes_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("printed");
        // An unknown result may already be on paper, so the same content is refused as a repeat,
        // and so it is when a made label is kept. Only a rejection before sending leaves the
        // content free, and then the second order prints too.
        QTest::newRow("unknown") << int(LivePrintSubmissionOutcome::unknown) << QStringList{u"12"_qs};
        QTest::newRow("resolved not sent") << int(LivePrintSubmissionOutcome::resolvedNotSent) << QStringList{u"12"_qs};
        QTest::newRow("rejected") << int(LivePrintSubmissionOutcome::rejectedBeforeBusiness)
                                  << QStringList{u"12"_qs, u"12"_qs};
    }
    void uncertainPrintsStillCountForTheModes()
    {
        QFETCH(int, outcome);
        QFETCH(QStringList, printed);
        Rig rig;
        rig.state->settings.uniqueMode = true;
        // One scripted error is all there is: if the second order gets as far as the pipeline, it
        // succeeds.
        rig.pipeline.script.push_back(pipelineError(LivePrintPipelineError::Kind::printFailure,
                                                    LivePrintSubmissionOutcome(outcome), u"x"_qs, QString()));
        rig.say(rig.comment(u"a"_qs, u"12"_qs, u"a"_qs));
        rig.say(rig.comment(u"b"_qs, u"12"_qs, u"b"_qs));
        QCOMPARE(rig.pipeline.amounts(), printed);
        // The key is set in every case, by the first order where it counted and by the second
        // where the first was rejected.
        QCOMPARE(rig.state->lastUniqueKey, u"12"_qs);
        QCOMPARE(rig.history.skipReasons().contains(u"unique_repeat"_qs), printed.size() == 1);
    }

    void clearingBidsLeavesTheWinnerInFlightAlone()
    {
        Rig rig;
        LiveRoomState &s = *rig.state;
        s.settings.bidModeEnabled = true;
        rig.say(rig.comment(u"a"_qs, u"10"_qs, u"a"_qs));
        rig.say(rig.comment(u"b"_qs, u"20"_qs, u"b"_qs));
        // Holding the pipeline stops the decision half way: the winner is submitted and the losers
        // are not yet recorded.
        rig.pipeline.hold = true;
        rig.clock.advance(5000);
        s.bidRound.stopCountdown(s.bidRoundLength());
        auto deciding = rig.steps().finalizeBidRound();
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(1));
        QVERIFY(s.printingCommentIds.contains(u"b"_qs));
        // Clearing cancels the loser's record but leaves the winner's alone, since its label may
        // already be on the way and the submission will report the real result.
        rig.engine->clearBidRound();
        QCOMPARE(rig.history.last(u"b"_qs)->reason, u"submission_started"_qs);
        QCOMPARE(rig.history.last(u"a"_qs)->reason, u"cancelled"_qs);
        rig.pipeline.releaseOne();
        ManualLiveClock::settle();
        waitForTask(std::move(deciding));
        // The round was cleared meanwhile: the decision changes nothing and records no losers.
        QCOMPARE(rig.history.last(u"b"_qs)->reason, u"sent"_qs);
        QVERIFY(!rig.history.skipReasons().contains(u"bid_round_decided"_qs));
        QVERIFY(s.bidRound.printRound().candidates.isEmpty());
        QVERIFY(!s.bidRound.printRound().isProcessing);
    }

    void storageFailurePausesIntakeAndLosesNothing()
    {
        // With room for one candidate in memory, the third comment has to go to disk.
        Rig rig(1);
        LiveRoomState &s = *rig.state;
        // The first commenter's context is slow to come, so the inbox fills behind it.
        rig.session.failing.insert(u"slow"_qs);
        rig.say(rig.comment(u"c1"_qs, u"11"_qs, u"slow"_qs));
        rig.say(rig.comment(u"c2"_qs, u"12"_qs, u"v2"_qs));
        // The inbox's spill folder cannot be made.
        QVERIFY(QDir().mkpath(QFileInfo(s.autoCandidateInbox().directory()).path()));
        // A plain file where the folder belongs makes creating the folder fail on every platform,
        // without changing any permissions.
        QFile blocker(s.autoCandidateInbox().directory());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        rig.say(rig.comment(u"c3"_qs, u"13"_qs, u"v3"_qs));
        QVERIFY(s.autoStoragePaused);
        // The comment that could not be stored is marked as waiting and is still counted below: it
        // is kept in memory beyond the limit instead of being dropped.
        QCOMPARE(rig.history.trail(u"c3"_qs).value(1), u"waiting:storage_failed"_qs);
        QCOMPARE(rig.history.markWaitingCalls, 1);
        // The connection is closed and no reconnect is left pending, so no more comments arrive
        // than can be kept.
        QCOMPARE(rig.session.closeCalls, 1);
        QCOMPARE(rig.session.reconnectCancels, 1);
        QCOMPARE(s.errorText(), LiveAutoPrintCandidateStore::saveFailedMessage);
        QCOMPARE(rig.feedback.toasts.last(), LiveAutoPrintCandidateStore::saveFailedMessage);
        // While paused a new comment is not queued and says so.
        rig.say(rig.comment(u"c4"_qs, u"14"_qs, u"v4"_qs));
        QCOMPARE(rig.history.trail(u"c4"_qs).last(), u"unknown:storage_paused"_qs);
        rig.session.failing.clear();
        // The context answer is there again, yet nothing prints for 10 s: the pause holds back
        // output as well as intake. The three orders are all still held, and the one refused
        // during the pause is not among them.
        rig.clock.advance(10000);
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(0));
        QCOMPARE(s.autoCandidateInbox().count() + s.lightPriorityQueue().count(), qsizetype(3));
        // A reconnect that still cannot store changes nothing.
        QVERIFY(!rig.engine->retryAutoStorage());
        QVERIFY(s.autoStoragePaused);
        // With the obstacle gone the retry succeeds and lifts the pause. The session double had
        // marked the socket closed, so the test opens it again by hand.
        QVERIFY(QFile::remove(s.autoCandidateInbox().directory()));
        QVERIFY(rig.engine->retryAutoStorage());
        s.socketStatus = LiveSocketStatus::Open;
        rig.clock.advance(10000);
        QCOMPARE(rig.pipeline.amounts(), (QStringList{u"11"_qs, u"12"_qs, u"13"_qs}));
        QCOMPARE(s.autoCandidateInbox().count() + s.lightPriorityQueue().count(), qsizetype(0));
        QVERIFY(!s.autoStoragePaused);
    }

    void contextIsAwaitedAndRetried()
    {
        Rig rig;
        rig.session.failing.insert(u"v1"_qs);
        rig.say(rig.comment(u"c1"_qs, u"12"_qs));
        // An unanswered lookup is repeated and each failure is written down, three of them in 4.5
        // s. The order waits because printing without the context could miss a blacklisted user.
        rig.clock.advance(4500);
        QCOMPARE(rig.history.trail(u"c1"_qs).count(u"waiting:context_unavailable"_qs), 3);
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(0));
        rig.session.failing.clear();
        rig.session.contexts.insert(u"v1"_qs, LiveCommentUserContextResponse{u" 88 "_qs, 0, std::nullopt});
        rig.clock.advance(2000);
        QCOMPARE(rig.pipeline.amounts(), QStringList{u"12"_qs});
    }

    void blackLevelFollowsOneRule_data()
    {
        QTest::addColumn<qint64>("captured");
        QTest::addColumn<std::optional<qint64>>("answered");
        QTest::addColumn<bool>("printed");
        // A missing level in the answer says nothing new, so the level captured with the comment
        // stands. An explicit zero does lift it.
        QTest::newRow("answer without a level keeps the known one") << qint64(2) << std::optional<qint64>() << false;
        QTest::newRow("answer lifts the level") << qint64(2) << std::optional<qint64>(0) << true;
        QTest::newRow("answer sets a level") << qint64(0) << std::optional<qint64>(3) << false;
        QTest::newRow("no level anywhere") << qint64(0) << std::optional<qint64>() << true;
    }
    void blackLevelFollowsOneRule()
    {
        QFETCH(qint64, captured);
        QFETCH(std::optional<qint64>, answered);
        QFETCH(bool, printed);
        Rig rig;
        rig.session.contexts.insert(u"v1"_qs,
                                    LiveCommentUserContextResponse{std::nullopt, answered, QStringList{u"u1"_qs}});
        LiveComment c = rig.comment(u"c1"_qs, u"12"_qs);
        c.blackLevel = captured;
        rig.say(c);
        rig.clock.advance(1000);
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(printed ? 1 : 0));
        // The row's badge and the road read the same level.
        LiveComment listed = c;
        // The list computes its badge from the same answer by another route. Comparing the two
        // keeps the row from showing a user as blocked while the order prints, or the reverse.
        listed.applyContext(rig.session.contexts.value(u"v1"_qs), u"u1"_qs);
        QCOMPARE(listed.blackLevel > 0 && listed.isMyBlack, !printed);
        if (!printed)
            QCOMPARE(rig.history.last(u"c1"_qs)->reason, u"blacklist"_qs);
    }

    void commentWithoutIdsGoesOnWithoutContext()
    {
        Rig rig;
        LiveComment c = rig.comment(u"c1"_qs, u"12"_qs, QString());
        // With no user id there is nothing to look up. The order goes on at once with a note in
        // its history; waiting for an answer that cannot come would hold it for good.
        rig.say(c);
        QCOMPARE(rig.session.lookups, QStringList());
        QCOMPARE(rig.pipeline.amounts(), QStringList{u"12"_qs});
        QCOMPARE(rig.history.trail(u"c1"_qs).value(1), u"waiting:context_missing_ids"_qs);
    }

    void missingPrinterIdKeepsTheCandidateQueued()
    {
        Rig rig;
        // The name still says a printer is connected.
        rig.state->setConnectedPrinter(QString(), rig.state->connectedPrinterName());
        rig.say(rig.comment(u"c1"_qs, u"12"_qs));
        rig.clock.advance(3000);
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(0));
        // Still in the queue after 3 s, so the id's return is enough to print it and no new
        // comment is needed.
        QCOMPARE(rig.state->lightPriorityQueue().count(), qsizetype(1));
        rig.state->setConnectedPrinter(u"usb:1"_qs, rig.state->connectedPrinterName());
        rig.clock.advance(200);
        QCOMPARE(rig.pipeline.amounts(), QStringList{u"12"_qs});
    }

    // The printer is written only through its setter, which tells the readers of every change once.
    void thePrinterIsWrittenThroughItsSetter_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("connected");
        // Setting the same pair again sends no signal; a change in either half sends one.
        // Connected needs both the id and the name, so the last three cases all read as
        // disconnected.
        QTest::newRow("the same printer") << u"usb:1"_qs << u"P1"_qs << false << true;
        QTest::newRow("another printer") << u"usb:2"_qs << u"P2"_qs << true << true;
        QTest::newRow("the same id, another name") << u"usb:1"_qs << u"P2"_qs << true << true;
        QTest::newRow("no id") << QString() << u"P1"_qs << true << false;
        QTest::newRow("no name") << u"usb:1"_qs << QString() << true << false;
        QTest::newRow("none") << QString() << QString() << true << false;
    }
    void thePrinterIsWrittenThroughItsSetter()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(bool, changed);
        QFETCH(bool, connected);
        QTemporaryDir root;
        LiveRoomState state(root.path());
        state.setConnectedPrinter(u"usb:1"_qs, u"P1"_qs);
        // Attached after the first connection, so only the change under test is counted.
        QSignalSpy printer(&state, &LiveRoomState::printerChanged);
        state.setConnectedPrinter(id, name);
        QCOMPARE(printer.count(), changed ? 1 : 0);
        QCOMPARE(state.connectedPrinterId(), id);
        QCOMPARE(state.connectedPrinterName(), name);
        QCOMPARE(state.property("connectedPrinterName").toString(), name);
        QCOMPARE(state.printerConnected(), connected);
    }

    void modeSwitchCancelsQueuedRecords()
    {
        Rig rig;
        rig.state->settings.lightPriorityModeEnabled = true;
        rig.say(rig.comment(u"c1"_qs, u"12"_qs));
        // The scheduler may already be ending because of the new mode. The step below is what
        // empties the queue and gives each record its final message.
        rig.state->setPrintMode(LivePrintMode::Manual);
        rig.steps().cancelPendingLightPriorityPrints();
        QCOMPARE(rig.state->lightPriorityQueue().count(), qsizetype(0));
        QCOMPARE(rig.history.last(u"c1"_qs)->message, u"打印模式、场次或批次已变化，待打印任务已取消。"_qs);
        // Twice the usual delay passes, which shows that the cancelled order has no wake-up left.
        rig.clock.advance(10000);
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(0));
    }

    void manualPrintWithdrawsTheAutomaticCopy()
    {
        Rig rig;
        // The delay keeps the automatic copy in the queue long enough for a click to overtake it.
        rig.state->settings.lightPriorityModeEnabled = true;
        rig.state->settings.manualPrintContentMode = LiveManualPrintContentMode::original;
        rig.say(rig.comment(u"c1"_qs, u"12"_qs));
        QCOMPARE(rig.state->lightPriorityQueue().count(), qsizetype(1));
        rig.pipeline.hold = true;
        auto first = rig.engine->handleManualPrint(rig.listed(u"c1"_qs));
        // The first click is still held at the printer, so this one finds the comment in print and
        // must not submit it again.
        rig.engine->requestManualPrint(u"c1"_qs); // the double click
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(1));
        rig.pipeline.releaseOne();
        ManualLiveClock::settle();
        waitForTask(std::move(first));
        rig.clock.advance(10000);
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(1));
        QCOMPARE(rig.state->lightPriorityQueue().count(), qsizetype(0));
        // The automatic record ends with the reason that the hand print took over, while the
        // click's own record shows the print itself.
        QCOMPARE(rig.history.last(u"c1"_qs)->reason, u"manual_printed"_qs);
        QCOMPARE(rig.history.trail(u"c1:manual"_qs),
                 (QStringList{u"waiting:manual_clicked"_qs, u"waiting:submission_started"_qs, u"sent:sent"_qs}));
    }

    // The automatic copy waits on a slow context answer while the merchant prints the comment by
    // hand and 81 newer comments push its row out of the list: it still must not print again.
    void handPrintedCommentNeverPrintsAutomatically()
    {
        Rig rig;
        rig.state->settings.manualPrintContentMode = LiveManualPrintContentMode::original;
        rig.session.failing.insert(u"slow"_qs);
        rig.say(rig.comment(u"c1"_qs, u"12"_qs, u"slow"_qs));
        auto clicking = rig.engine->handleManualPrint(rig.listed(u"c1"_qs));
        // The click prints at once although the automatic copy is still waiting for its context.
        ManualLiveClock::settle();
        waitForTask(std::move(clicking));
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(1));
        // The greeting is no order, so these comments only push rows out and put nothing into the
        // queue.
        for (int i = 0; i < 81; ++i)
            rig.say(rig.comment(u"n%1"_qs.arg(i), u"你好"_qs, u"v%1"_qs.arg(i)));
        // With the row gone its printed flag is gone too, so the refusal below has to come from
        // the label keys.
        QVERIFY(!rig.state->currentComment(u"c1"_qs));
        rig.session.failing.clear();
        rig.clock.advance(5000);
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(1));
        QCOMPARE(rig.history.last(u"c1"_qs)->reason, u"manual_printed"_qs);
    }

    // The platform sends a message again after a restart, under a new comment: the history knows
    // its label may exist, so it prints once.
    void resentMessageAfterRestartPrintsOnce()
    {
        auto labels = std::make_shared<QHash<QString, QHash<QString, bool>>>();
        {
            // The scope ends the first engine completely before the second starts, as a restart
            // does.
            Rig first;
            first.history.labels = labels;
            LiveComment c = first.comment(u"c1"_qs, u"12"_qs);
            c.messageId = u"mid-1"_qs;
            first.say(c);
            first.clock.advance(1000);
            QCOMPARE(first.pipeline.calls.size(), qsizetype(1));
        }
        Rig second;
        second.history.labels = labels;
        // A new comment id with the old message id: the match has to come from the message.
        LiveComment again = second.comment(u"c9"_qs, u"12"_qs);
        again.messageId = u"mid-1"_qs;
        second.say(again);
        // A fresh message in the same batch must still print, which shows that the refusal is made
        // per message and not for the whole batch.
        LiveComment other = second.comment(u"c10"_qs, u"13"_qs, u"v2"_qs);
        other.messageId = u"mid-2"_qs;
        second.say(other);
        second.clock.advance(1000);
        QCOMPARE(second.pipeline.amounts(), QStringList{u"13"_qs});
        QCOMPARE(second.history.last(u"c9"_qs)->reason, u"label_exists"_qs);
    }

    // A restart into a batch with more keys than a page reads them page by page, holding one page
    // at a time, and decides as with one read: a message sent again is skipped, a fresh one prints.
    // A page that cannot be read leaves both waiting until the history answers.
    void aRestartReadsTheBatchsKeysByPages_data()
    {
        QTest::addColumn<int>("unreadableFromPage");
        QTest::newRow("every page read") << -1;
        QTest::newRow("the second page unreadable") << 1;
    }

    void aRestartReadsTheBatchsKeysByPages()
    {
        QFETCH(int, unreadableFromPage);
        auto labels = std::make_shared<QHash<QString, QHash<QString, bool>>>();
        {
            Rig first;
            first.history.labels = labels;
            for (int i = 1; i <= 5; ++i)
                first.say(first.comment(u"c%1"_qs.arg(i), u"1%1"_qs.arg(i), u"v%1"_qs.arg(i)));
            first.clock.advance(1000);
            QCOMPARE(first.pipeline.calls.size(), qsizetype(5));
        }
        // Five labels leave ten keys, two each, so that a label can be found by its comment or by
        // its message.
        QCOMPARE(labels->value(u"b1"_qs).size(), qsizetype(10));
        Rig second;
        second.history.labels = labels;
        // Ten keys in pages of three need four reads, the last with a single key.
        second.history.labelPageSize = 3;
        if (unreadableFromPage >= 0)
            second.history.unreadableFromPage = unreadableFromPage;
        LiveComment again = second.comment(u"c9"_qs, u"19"_qs, u"v9"_qs);
        again.messageId = u"c3"_qs;
        second.say(again);
        second.say(second.comment(u"c10"_qs, u"20"_qs, u"v10"_qs));
        second.clock.advance(1000);
        if (unreadableFromPage >= 0) {
            // The fresh order waits; the one sent again may already be known from the first page.
            QVERIFY(second.pipeline.calls.isEmpty());
            QCOMPARE(second.history.last(u"c10"_qs)->reason, u"history_unreadable"_qs);
            // Nothing is sent again by the test: the waiting orders must notice by themselves that
            // the history now answers.
            second.history.unreadableFromPage.reset();
            second.clock.advance(1000);
        }
        QCOMPARE(second.pipeline.amounts(), QStringList{u"20"_qs});
        QCOMPARE(second.history.last(u"c9"_qs)->reason, u"label_exists"_qs);
        // At least four, because in the unreadable case the first page was already read in the
        // failed attempts and is read again.
        QVERIFY(second.history.labelPagesRead >= 4);
        QCOMPARE(second.history.largestLabelPage, qsizetype(3));
    }

    // The engine holds the labels of the current sorting batch only: a batch that is current again
    // has its labels read back from the history, so a message sent again still prints once.
    void aBatchCurrentAgainKnowsItsLabels()
    {
        Rig rig;
        LiveComment first = rig.comment(u"c1"_qs, u"12"_qs);
        first.messageId = u"mid-1"_qs;
        rig.say(first);
        rig.clock.advance(1000);
        rig.state->sortBatchId = u"b2"_qs;
        // The first order of the new batch makes the engine change over, after which it no longer
        // knows the label of the first.
        rig.say(rig.comment(u"c2"_qs, u"13"_qs, u"v2"_qs));
        rig.clock.advance(1000);
        QCOMPARE(rig.pipeline.amounts(), (QStringList{u"12"_qs, u"13"_qs}));
        QVERIFY(!rig.steps().labelOrigin(first));

        rig.state->sortBatchId = u"b1"_qs;
        LiveComment again = rig.comment(u"c9"_qs, u"12"_qs);
        again.messageId = u"mid-1"_qs;
        rig.say(again);
        rig.clock.advance(1000);
        QCOMPARE(rig.pipeline.amounts(), (QStringList{u"12"_qs, u"13"_qs}));
        QCOMPARE(rig.history.last(u"c9"_qs)->reason, u"label_exists"_qs);
        // Not only is the repeat refused, the origin is known again as well: the keys came back
        // from the history together with how they were printed.
        QCOMPARE(rig.steps().labelOrigin(first), LiveDecisionEngine::LabelOrigin::automatic);
    }

    // A long live lets the engine's oldest keys go; a message sent again after that still prints
    // once, because the history is asked about keys that may have gone, and only about those.
    void keysLetGoAreAskedOfTheHistory()
    {
        Rig rig;
        // Four keys are two labels, so after five prints the first three labels are known only as
        // possibly let go.
        rig.steps().holdLabelKeysWithin(4); // two labels
        for (int i = 1; i <= 5; ++i)
            rig.say(rig.comment(u"c%1"_qs.arg(i), u"1%1"_qs.arg(i), u"v%1"_qs.arg(i)));
        rig.clock.advance(1000);
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(5));
        QVERIFY(!rig.steps().labelOrigin(rig.comment(u"c1"_qs, u"11"_qs)));
        // The later orders were printed while older keys were being let go, and none of them
        // needed a question: a key that was not held before is recognised as new without asking.
        QCOMPARE(rig.history.storedLabelQuestions, 0);

        LiveComment again = rig.comment(u"c9"_qs, u"19"_qs, u"v9"_qs);
        // The message id of a label that was let go. The engine cannot decide this by itself, and
        // the stored key gives the answer.
        again.messageId = u"c1"_qs;
        rig.say(again);
        rig.clock.advance(1000);
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(5));
        QCOMPARE(rig.history.last(u"c9"_qs)->reason, u"label_exists"_qs);
        QVERIFY(rig.history.storedLabelQuestions > 0);

        // The number is kept to show that a fresh comment adds no question, even with keys already
        // let go.
        const int asked = rig.history.storedLabelQuestions;
        rig.say(rig.comment(u"c10"_qs, u"20"_qs, u"v10"_qs));
        rig.clock.advance(1000);
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(6));
        QCOMPARE(rig.history.storedLabelQuestions, asked);
    }

    // The keys held stay within their bound however many labels print; none let go is ever
    // reported surely absent, and a key never held is almost never a "maybe".
    void labelKeysStayWithinTheirBound()
    {
        // Keys are digests of the counter, so they are spread evenly yet the same in every run.
        // That is why the number of false answers below can be compared exactly.
        const auto key = [](int i) {
            LiveLabelKeys::Key k;
            const QByteArray digest = Sha256::digest(QByteArray::number(i));
            std::copy_n(reinterpret_cast<const quint8 *>(digest.constData()), k.bytes.size(), k.bytes.begin());
            return k;
        };
        LiveLabelKeys keys(1000);
        // A hundred thousand keys go into room for a thousand. The last thousand stay, 99,000 to
        // 99,999, with odd ones manual and even ones automatic.
        for (int i = 0; i < 100'000; ++i)
            keys.insert(key(i), i % 2 ? LiveLabelKeys::Origin::manual : LiveLabelKeys::Origin::automatic);
        QCOMPARE(keys.heldCount(), qsizetype(1000));
        QCOMPARE(keys.letGoCount(), qsizetype(99'000));
        QCOMPARE(keys.held(key(99'999)), LiveLabelKeys::Origin::manual);
        QCOMPARE(keys.held(key(99'998)), LiveLabelKeys::Origin::automatic);
        QVERIFY(!keys.held(key(0)));
        // A key that was let go must give a maybe without exception; a single miss would let a
        // printed label print again.
        for (int i = 0; i < 99'000; ++i)
            QVERIFY(keys.mayHaveLetGo(key(i)));
        int falseMaybes = 0;
        for (int i = 100'000; i < 200'000; ++i)
            falseMaybes += keys.mayHaveLetGo(key(i)) ? 1 : 0;
        QCOMPARE(falseMaybes, 0);

        // Removed and noted again, over and over: still within the bound.
        for (int i = 0; i < 10'000; ++i) {
            keys.remove(key(99'999));
            keys.insert(key(99'999), LiveLabelKeys::Origin::automatic);
        }
        QVERIFY(keys.heldCount() <= 1000);
        QCOMPARE(keys.held(key(99'999)), LiveLabelKeys::Origin::automatic);

        // Read back newest first, as a restart reads them, beside a key the live noted meanwhile:
        // the newest stay held, the older are only "maybe", and the next key lets go the oldest.
        LiveLabelKeys restarted(1000);
        restarted.insert(key(-1), LiveLabelKeys::Origin::automatic);
        // One place is taken by the live's own key, so 999 older ones fit: 99,999 down to 99,001.
        // The other 99,001 keys go straight to the let-go side.
        for (int i = 99'999; i >= 0; --i)
            restarted.insertOlder(key(i), i % 2 ? LiveLabelKeys::Origin::manual : LiveLabelKeys::Origin::automatic);
        QCOMPARE(restarted.heldCount(), qsizetype(1000));
        QCOMPARE(restarted.letGoCount(), qsizetype(99'001));
        QCOMPARE(restarted.held(key(-1)), LiveLabelKeys::Origin::automatic);
        QCOMPARE(restarted.held(key(99'999)), LiveLabelKeys::Origin::manual);
        QVERIFY(restarted.held(key(99'001)));
        QVERIFY(!restarted.held(key(99'000)));
        for (int i = 0; i <= 99'000; ++i)
            QVERIFY(restarted.mayHaveLetGo(key(i)));
        // The next new key pushes out the oldest one held, 99,001, and not the key the live noted,
        // although that one was put in first.
        restarted.insert(key(-2), LiveLabelKeys::Origin::automatic);
        QVERIFY(!restarted.held(key(99'001)));
        QVERIFY(restarted.held(key(-1)));

        // Clearing forgets the let-go keys too. Otherwise keys of an earlier batch would go on
        // causing questions.
        keys.clear();
        QCOMPARE(keys.heldCount(), qsizetype(0));
        QVERIFY(!keys.mayHaveLetGo(key(0)));
    }

    // A fresh comment asks the history about its keys rarely enough after a day at printer pace
    // (120 labels a second, two keys each) and after a restart into a batch of 100,000 labels,
    // whose keys beyond those held all go into the filter at once. The day is measured on a
    // filter of a 64th of the bits holding a 64th of the keys: the same fill, the same rate.
    void labelKeysRarelyAskTheHistory_data()
    {
        QTest::addColumn<qint64>("letGo");
        QTest::addColumn<int>("scale");
        // A day gives 24 x 3600 x 120 x 2 = 20,736,000 keys; a 64th of that is 324,000, which
        // keeps the test short.
        QTest::newRow("a day at printer pace") << qint64(24) * 3600 * 120 * 2 / 64 << 64;
        QTest::newRow("restart into 100,000 labels") << qint64(100'000) * 2 << 1;
    }

    void labelKeysRarelyAskTheHistory()
    {
        QFETCH(qint64, letGo);
        QFETCH(int, scale);
        // A fixed seed with a generator whose sequence the standard defines gives the same keys in
        // every run, so the rate measured below does not vary.
        std::mt19937_64 random(82);
        const auto key = [&random] {
            LiveLabelKeys::Key k;
            // Filled eight bytes at a time, which requires the key size to be a multiple of eight.
            for (size_t at = 0; at < k.bytes.size(); at += 8) {
                const quint64 word = random();
                std::memcpy(k.bytes.data() + at, &word, sizeof word);
            }
            return k;
        };
        LiveLabelKeys keys(LiveLabelKeys::defaultHeldLimit, LiveLabelKeys::defaultFilterBits / scale);
        const LiveLabelKeys::Key first = key();
        keys.insert(first, LiveLabelKeys::Origin::automatic);
        // Together with the first key this makes the held limit plus letGo insertions, so exactly
        // letGo keys are pushed out, the first key among them.
        for (qint64 i = 1; i < letGo + LiveLabelKeys::defaultHeldLimit; ++i)
            keys.insert(key(), LiveLabelKeys::Origin::automatic);
        QCOMPARE(keys.letGoCount(), letGo);
        QVERIFY(keys.mayHaveLetGo(first));
        constexpr int comments = 200'000;
        int asking = 0;
        for (int i = 0; i < comments; ++i) {
            // A comment has two keys and asks if either may have been let go, so the rate that
            // counts is per comment and about twice that of one key.
            const bool byId = keys.mayHaveLetGo(key());
            const bool byMessage = keys.mayHaveLetGo(key());
            asking += byId || byMessage ? 1 : 0;
        }
        qInfo("%d of %d fresh comments ask the history after %lld keys let go into %lld bits", asking, comments,
              letGo, qint64(LiveLabelKeys::defaultFilterBits / scale));
        // Fewer than 200 of the 200,000 may ask. Each question is a read of the history that holds
        // up an order.
        QVERIFY2(asking < comments / 1000, qPrintable(QString::number(asking)));
    }

    // A history that cannot say whether a label exists leaves the order waiting, never skipped,
    // while the orders that need not ask print; once it answers the order prints. Unread, an
    // earlier run's labels of the batch are unknown too: every order waits for them.
    void anUnreadableHistoryKeepsTheOrderWaiting_data()
    {
        QTest::addColumn<bool>("labelsLoaded");
        QTest::newRow("a false maybe") << true;
        QTest::newRow("the batch's earlier labels") << false;
    }

    void anUnreadableHistoryKeepsTheOrderWaiting()
    {
        QFETCH(bool, labelsLoaded);
        Rig rig;
        // One order printed beforehand makes the engine read the batch's stored labels while the
        // history still answers. Without it, even those are missing when the reads begin to fail.
        if (labelsLoaded) {
            rig.say(rig.comment(u"c0"_qs, u"10"_qs, u"v0"_qs));
            rig.clock.advance(1000);
        }
        const LiveComment fresh = rig.comment(u"c1"_qs, u"11"_qs, u"v1"_qs);
        // Marks the order's keys as let go although the history has no such label. That is a false
        // maybe, which only the history could clear up.
        if (labelsLoaded)
            rig.steps().letGoLabelKeysUntold(fresh);
        rig.history.unreadable = true;
        rig.say(fresh);
        rig.say(rig.comment(u"c2"_qs, u"12"_qs, u"v2"_qs));
        // Several separate seconds give the engine repeated chances to ask, which the checks for a
        // single event below rely on.
        for (int second = 0; second < 5; ++second)
            rig.clock.advance(1000);
        const QStringList before = labelsLoaded ? QStringList{u"10"_qs, u"12"_qs} : QStringList{};
        QCOMPARE(rig.pipeline.amounts(), before);
        QCOMPARE(rig.history.last(u"c1"_qs)->reason, u"history_unreadable"_qs);
        QVERIFY(rig.history.skipReasons().isEmpty());
        // Said once however often the history is asked again.
        QCOMPARE(rig.history.trail(u"c1"_qs).count(u"waiting:history_unreadable"_qs), 1);
        QCOMPARE(rig.history.trail(u"c1"_qs).count(u"waiting:dequeued"_qs), 1);

        rig.history.unreadable = false;
        rig.clock.advance(1000);
        // Three prints where an order went first, two where nothing could print before. The
        // delayed order may come out in either place, so only its presence is checked.
        QCOMPARE(rig.pipeline.amounts().size(), qsizetype(labelsLoaded ? 3 : 2));
        QVERIFY(rig.pipeline.amounts().contains(u"11"_qs));
        QCOMPARE(rig.history.last(u"c1"_qs)->reason, u"sent"_qs);
        QCOMPARE(rig.state->lightPriorityQueue().count(), qsizetype(0));
    }

    // The light-priority scheduler waits on the clock while an order cannot print yet; it ends as
    // soon as its live, automatic printing or the engine ends, not at its next wake.
    void theSchedulerEndsWithItsLiveAndItsOwner_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("live ends") << u"live"_qs;
        QTest::newRow("manual printing") << u"manual"_qs;
        QTest::newRow("engine goes") << u"engine"_qs;
    }

    void theSchedulerEndsWithItsLiveAndItsOwner()
    {
        QFETCH(QString, end);
        Rig rig;
        // Without a printer id the order stays queued, and the scheduler has to sleep: exactly one
        // timed wait is open.
        rig.state->setConnectedPrinter(QString(), rig.state->connectedPrinterName());
        rig.say(rig.comment(u"c1"_qs, u"11"_qs));
        QCOMPARE(rig.clock.sleeperCount(), qsizetype(1));
        if (end == u"live") {
            rig.state->liveRecordId.clear();
            // The id is cleared as a plain field, so the change has to be announced before anyone
            // can react to it.
            rig.state->notifyChanged();
        } else if (end == u"manual") {
            rig.state->setPrintMode(LivePrintMode::Manual);
        } else {
            rig.engine.reset();
        }
        // Only posted work runs here and no time passes, so the wait can have ended by
        // cancellation alone.
        ManualLiveClock::settle();
        QCOMPARE(rig.clock.sleeperCount(), qsizetype(0));
    }

    // A failure that surely printed nothing leaves no mark: the comment may print later.
    void definiteFailureForgetsTheLabel()
    {
        Rig rig;
        rig.pipeline.script.push_back(pipelineError(LivePrintPipelineError::Kind::printFailure,
                                                    LivePrintSubmissionOutcome::rejectedBeforeBusiness, u"无模板"_qs,
                                                    QString()));
        rig.say(rig.comment(u"c1"_qs, u"12"_qs));
        rig.clock.advance(1000);
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(1));
        // Both places must have forgotten the label, the engine's keys and the stored table.
        // Either one left would refuse the comment when it comes again.
        QVERIFY(!rig.steps().labelOrigin(rig.listed(u"c1"_qs)));
        QVERIFY(rig.history.labels->value(u"b1"_qs).isEmpty());
    }

    // An order left unprinted by the merchant's "don't print" (on its way to the printer, or
    // queued) or by a failure that kept its keys: its comment sent again after a restart is not
    // printed automatically and its record says why; a click prints it once, and the comment sent
    // once more is then the hand print's.
    void anUnprintedOrderStaysSoWhenItsCommentComesAgain_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("message");
        const QString chosen = u"你此前已选择不打印此单，此条弹幕再次出现也不会自动打印；可点击此条打印。"_qs;
        const QString failed = u"此单此前打印失败，标签未打印，不再自动打印；可点击此条打印。"_qs;
        // The reason is the one of the original decision, and the message explains that it still
        // holds. A failure comes back as failed and not as skipped, so the record keeps telling
        // the two apart.
        QTest::newRow("don't print, at the printer") << u"withdrawn"_qs << u"skipped:cancelled"_qs << chosen;
        QTest::newRow("don't print, queued") << u"queued"_qs << u"skipped:cancelled"_qs << chosen;
        QTest::newRow("failed, label kept") << u"kept"_qs << u"failed:failed"_qs << failed;
        QTest::newRow("failed, nothing sent") << u"not sent"_qs << u"failed:failed"_qs << failed;
    }
    void anUnprintedOrderStaysSoWhenItsCommentComesAgain()
    {
        QFETCH(QString, how);
        QFETCH(QString, named);
        QFETCH(QString, message);
        auto labels = std::make_shared<QHash<QString, QHash<QString, bool>>>();
        {
            Rig first;
            first.history.labels = labels;
            if (how == u"withdrawn") {
                // Three ways to leave an order unprinted: held at the printer, waiting out its
                // delay, or failed, with the label kept or with no byte sent.
                first.pipeline.hold = true;
            } else if (how == u"queued") {
                first.state->settings.lightPriorityModeEnabled = true;
                first.state->settings.lightPriorityDelaySeconds = 5;
            } else if (how == u"kept") {
                first.pipeline.script.push_back(pipelineError(LivePrintPipelineError::Kind::printFailure,
                                                              LivePrintSubmissionOutcome::resolvedNotSent,
                                                              u"打印机未连接"_qs, QString()));
            } else {
                first.pipeline.script.push_back(pipelineError(LivePrintPipelineError::Kind::transportFailed,
                                                              LivePrintSubmissionOutcome::unknown, QString(),
                                                              QString(), 0, 100));
            }
            first.say(first.comment(u"c1"_qs, u"12"_qs));
            first.clock.advance(1000);
            if (how == u"withdrawn" || how == u"queued") {
                // An order at the printer counts as waiting just as a queued one does, so the
                // merchant's answer reaches both.
                QCOMPARE(first.engine->waitingOrderCount(), qsizetype(1));
                first.engine->withdrawWaitingPrints();
                // Lets the held submission find out that it was withdrawn. For the queued order
                // nothing is held and the call does nothing.
                first.pipeline.releaseOne();
                first.clock.advance(10000);
                QCOMPARE(first.pipeline.handedOver, 0);
                QCOMPARE(first.history.last(u"c1"_qs)->message, u"已按你的选择不打印，此单已取消。"_qs);
            } else {
                // The failed order did reach the pipeline once, so its keys had been noted before
                // the error came back.
                QCOMPARE(first.pipeline.handedOver, 1);
                QCOMPARE(LivePrintHistoryStates::toString(first.history.last(u"c1"_qs)->state), u"failed"_qs);
            }
        }
        Rig second;
        second.history.labels = labels;
        second.state->settings.manualPrintContentMode = LiveManualPrintContentMode::original;
        second.say(second.comment(u"c1"_qs, u"12"_qs));
        // A fresh order beside the old one shows that the second run prints normally.
        second.say(second.comment(u"c2"_qs, u"13"_qs, u"v2"_qs));
        second.clock.advance(1000);
        QCOMPARE(second.pipeline.amounts(), QStringList{u"13"_qs});
        const auto again = second.history.last(u"c1"_qs);
        QVERIFY(again);
        QCOMPARE(LivePrintHistoryStates::toString(again->state) + u':' + again->reason, named);
        QCOMPARE(again->message, message);

        // The stored decision binds the automatic road only; the merchant can still print the
        // order by hand.
        second.engine->requestManualPrint(u"c1"_qs);
        ManualLiveClock::settle();
        QCOMPARE(second.pipeline.amounts(), (QStringList{u"13"_qs, u"12"_qs}));
        QCOMPARE(LivePrintHistoryStates::toString(second.history.last(u"c1:manual"_qs)->state), u"sent"_qs);
        // After another restart the same keys say manual, so the reason changes from the old
        // decision to the hand print.
        Rig third;
        third.history.labels = labels;
        third.say(third.comment(u"c1"_qs, u"12"_qs));
        third.clock.advance(1000);
        QCOMPARE(third.pipeline.calls.size(), qsizetype(0));
        QCOMPARE(third.history.last(u"c1"_qs)->reason, u"manual_printed"_qs);
    }

    // A decided round sent again after a restart (a joined live sends its last messages again):
    // bids a=10, b=12 and c=11 of one round, unique mode's a=12 and b=12, nine-grid's a=A3, b=3A
    // and c=B3. An order decided before (printed, failed, lost, refused as a repeat, or dropped by
    // "don't print") never prints by itself and its record says why; a printed winner still holds
    // its unique key and nine-grid position; the bids new to a round decide it among themselves;
    // a click prints a refused order once. "+ms" lets time pass between comments.
    void aDecidedBidRoundStaysDecidedWhenItsBidsComeAgain_data()
    {
        using L = QStringList;
        QTest::addColumn<QString>("first");
        QTest::addColumn<L>("replayed");
        QTest::addColumn<L>("printed");
        QTest::addColumn<L>("named");
        QTest::addColumn<QString>("clicked");
        // Each expectation is the comment id followed by one of these texts: state, reason and
        // message, separated by bars.
        const QString decided = u"|skipped:bid_round_decided|竞拍已结束，本条未中选。请查看本轮中选任务及其打印结果。"_qs;
        const QString lost = u"|skipped:bid_round_decided|此条出价此前在竞拍中未中选，此条弹幕再次出现也不会自动打印；可点击此条打印。"_qs;
        const QString declined = u"|skipped:cancelled|你此前已选择不打印此单，此条弹幕再次出现也不会自动打印；可点击此条打印。"_qs;
        const QString printed = u"|skipped:label_exists|此条弹幕的标签已打印或结果未知，不再自动打印。"_qs;
        const QString failed = u"|failed:failed|此单此前打印失败，标签未打印，不再自动打印；可点击此条打印。"_qs;
        const QString unique = u"|skipped:unique_repeat|孤品模式：与上一笔打印任务内容相同，本条已跳过。"_qs;
        const QString uniqueBefore = u"|skipped:unique_repeat|孤品模式：此条此前因与上一笔打印任务内容相同已跳过，此条弹幕再次出现也不会自动打印；可点击此条打印。"_qs;
        const QString grid = u"|skipped:nine_grid_repeat|九宫格模式：本轮已有相同组合的打印任务，本条已跳过。"_qs;
        const QString gridBefore = u"|skipped:nine_grid_repeat|九宫格模式：此条此前因本轮已有相同组合已跳过，此条弹幕再次出现也不会自动打印；可点击此条打印。"_qs;
        // The old bids are 12, 11 and 10, yet the new bid of 9 wins: what was decided before does
        // not compete again. The old winner is named as printed and the old losers as lost
        // earlier.
        QTest::newRow("decided, all again") << u"decided"_qs << L{u"a/10"_qs, u"b/12"_qs, u"c/11"_qs, u"d/9"_qs}
                                            << L{u"9"_qs} << L{u"b"_qs + printed, u"a"_qs + lost, u"c"_qs + lost}
                                            << u"a/10"_qs;
        QTest::newRow("decided, the round again") << u"decided"_qs << L{u"a/10"_qs, u"b/12"_qs, u"c/11"_qs} << L{}
                                                  << L{u"b"_qs + printed, u"a"_qs + lost, u"c"_qs + lost}
                                                  << u"c/11"_qs;
        QTest::newRow("decided, losers again") << u"decided"_qs << L{u"a/10"_qs, u"c/11"_qs, u"d/9"_qs} << L{u"9"_qs}
                                               << L{u"a"_qs + lost, u"c"_qs + lost} << u"a/10"_qs;
        // The old winner arrives first with the highest amount and must neither win nor outbid the
        // others. The fresh bids of 5 and 8 settle the round between them.
        QTest::newRow("decided, the winner before fresh bids")
            << u"decided"_qs << L{u"b/12"_qs, u"e/5"_qs, u"f/8"_qs} << L{u"8"_qs}
            << L{u"b"_qs + printed, u"e"_qs + decided} << u"e/5"_qs;
        // Pauses put old bids into the middle of a running round, so they are refused while it
        // counts down and not only before it starts.
        QTest::newRow("decided, the winner and a loser among fresh bids")
            << u"decided"_qs << L{u"e/5"_qs, u"+2000"_qs, u"b/12"_qs, u"a/10"_qs, u"+2000"_qs, u"f/8"_qs}
            << L{u"8"_qs} << L{u"b"_qs + printed, u"a"_qs + lost, u"e"_qs + decided} << u"e/5"_qs;
        QTest::newRow("failed, the winner before fresh bids")
            << u"failed"_qs << L{u"b/12"_qs, u"e/5"_qs, u"f/8"_qs} << L{u"8"_qs}
            << L{u"b"_qs + failed, u"e"_qs + decided} << u"e/5"_qs;
        QTest::newRow("failed, all again") << u"failed"_qs << L{u"a/10"_qs, u"b/12"_qs, u"c/11"_qs, u"d/9"_qs}
                                           << L{u"9"_qs} << L{u"b"_qs + failed, u"a"_qs + lost, u"c"_qs + lost}
                                           << u"a/10"_qs;
        // No winner had been chosen yet, so all three carry the merchant's answer and none is
        // called a loser.
        QTest::newRow("don't print while counting down")
            << u"counting"_qs << L{u"a/10"_qs, u"b/12"_qs, u"c/11"_qs} << L{}
            << L{u"a"_qs + declined, u"b"_qs + declined, u"c"_qs + declined} << u"a/10"_qs;
        QTest::newRow("don't print as the winner prints")
            << u"printing"_qs << L{u"a/10"_qs, u"b/12"_qs, u"c/11"_qs, u"d/9"_qs} << L{u"9"_qs}
            << L{u"a"_qs + declined, u"b"_qs + declined, u"c"_qs + declined} << u"a/10"_qs;
        // The printed 12 still holds the unique key after the restart. The fresh 12 is therefore
        // an ordinary repeat, while the one refused earlier gets the wording for an old decision.
        QTest::newRow("unique, in order") << u"unique"_qs << L{u"a/12"_qs, u"b/12"_qs, u"e/12"_qs, u"f/13"_qs}
                                          << L{u"13"_qs}
                                          << L{u"a"_qs + printed, u"b"_qs + uniqueBefore, u"e"_qs + unique}
                                          << u"b/12"_qs;
        QTest::newRow("unique, the refused first") << u"unique"_qs << L{u"b/12"_qs, u"a/12"_qs} << L{}
                                                   << L{u"b"_qs + uniqueBefore, u"a"_qs + printed} << u"b/12"_qs;
        // The printed A3 still occupies its cell, so the fresh 3A is refused by the present round
        // and the fresh C3 prints.
        QTest::newRow("nine grid, in order")
            << u"nine"_qs << L{u"a/A3"_qs, u"b/3A"_qs, u"c/B3"_qs, u"e/3A"_qs, u"f/C3"_qs} << L{u"C3"_qs}
            << L{u"a"_qs + printed, u"b"_qs + gridBefore, u"c"_qs + printed, u"e"_qs + grid} << u"b/3A"_qs;
        // Each comment now comes in a round of its own, where 3A would be free. It stays refused
        // because the decision was stored with its keys.
        QTest::newRow("nine grid, a round each")
            << u"nine"_qs << L{u"a/A3"_qs, u"+31000"_qs, u"b/3A"_qs, u"+31000"_qs, u"c/B3"_qs} << L{}
            << L{u"a"_qs + printed, u"b"_qs + gridBefore, u"c"_qs + printed} << u"b/3A"_qs;
    }
    void aDecidedBidRoundStaysDecidedWhenItsBidsComeAgain()
    {
        QFETCH(QString, first);
        QFETCH(QStringList, replayed);
        QFETCH(QStringList, printed);
        QFETCH(QStringList, named);
        QFETCH(QString, clicked);
        auto labels = std::make_shared<QHash<QString, QHash<QString, bool>>>();
        const QString answered = u"已按你的选择不打印，此单已取消。"_qs;
        const auto configure = [&first, &labels](Rig &rig) {
            rig.history.labels = labels;
            LivePrintSettings &s = rig.state->settings;
            // Every name other than unique and nine is a bid case, so bid mode is simply what
            // remains.
            s.uniqueMode = first == u"unique";
            s.nineGridModeEnabled = first == u"nine";
            s.bidModeEnabled = !s.uniqueMode && !s.nineGridModeEnabled;
            if (s.nineGridModeEnabled)
                rig.config.rules = LiveCommentRules({segments(u"SYMBOL"_qs)}, {});
            rig.engine->refreshAutoModeTicker();
        };
        // Ids are a single letter that also serves as the user: 'a/10' is comment a of user a with
        // content 10.
        const auto say = [](Rig &rig, const QStringList &comments) {
            for (const QString &step : comments) {
                if (step.startsWith(u'+'))
                    rig.clock.advance(step.mid(1).toInt());
                else
                    rig.say(rig.comment(step.left(1), step.mid(2), step.left(1)));
            }
        };
        {
            Rig rig;
            configure(rig);
            // Holding lets the winner leave its round but stop at the printer, which is where the
            // merchant's answer has to catch it.
            rig.pipeline.hold = first == u"printing";
            if (first == u"failed")
                rig.pipeline.script.push_back(pipelineError(LivePrintPipelineError::Kind::printFailure,
                                                            LivePrintSubmissionOutcome::resolvedNotSent,
                                                            u"打印机未连接"_qs, QString()));
            if (first == u"unique") {
                say(rig, {u"a/12"_qs, u"b/12"_qs});
                QCOMPARE(rig.pipeline.amounts(), QStringList{u"12"_qs});
                QCOMPARE(rig.history.last(u"b"_qs)->reason, u"unique_repeat"_qs);
            } else if (first == u"nine") {
                say(rig, {u"a/A3"_qs, u"b/3A"_qs, u"c/B3"_qs});
                QCOMPARE(rig.pipeline.amounts(), (QStringList{u"A3"_qs, u"B3"_qs}));
                QCOMPARE(rig.history.last(u"b"_qs)->reason, u"nine_grid_repeat"_qs);
            } else {
                say(rig, {u"a/10"_qs, u"b/12"_qs, u"c/11"_qs});
            }
            if (first == u"decided" || first == u"failed") {
                rig.clock.advance(15000);
                QCOMPARE(rig.pipeline.amounts(), QStringList{u"12"_qs});
                QCOMPARE(rig.history.last(u"a"_qs)->reason, u"bid_round_decided"_qs);
                QCOMPARE(RecordingHistory::stateName(rig.history.last(u"b"_qs)->state),
                         first == u"failed" ? u"failed"_qs : u"sent"_qs);
            } else if (first == u"counting" || first == u"printing") {
                if (first == u"printing") {
                    // The 5 s round is over and the next tick has submitted its winner, which now
                    // waits in the pipeline.
                    rig.clock.advance(6000);
                    QCOMPARE(rig.pipeline.heldCount(), qsizetype(1));
                } else {
                    rig.clock.advance(1000);
                }
                // All three count: the winner at the printer and both losers, whose records are
                // not final until the winner's result is known.
                QCOMPARE(rig.engine->waitingOrderCount(), qsizetype(3));
                rig.engine->withdrawWaitingPrints();
                // Recorded as answered, the winner too while its submission is still out.
                for (const QString &id : {u"a"_qs, u"b"_qs, u"c"_qs})
                    QCOMPARE(rig.history.last(id)->message, answered);
                rig.pipeline.releaseOne();
                // Time enough for a further round, had the withdrawal left a bid that could still
                // be decided. The messages must be unchanged afterwards.
                rig.clock.advance(15000);
                QCOMPARE(rig.pipeline.handedOver, 0);
                for (const QString &id : {u"a"_qs, u"b"_qs, u"c"_qs})
                    QCOMPARE(rig.history.last(id)->message, answered);
            }
            rig.engine->stopAutoModeTicker();
        }
        Rig second;
        configure(second);
        second.state->settings.manualPrintContentMode = LiveManualPrintContentMode::original;
        // The replay goes through the ordinary intake, so nothing but the shared label table tells
        // the new engine what was decided.
        say(second, replayed);
        second.clock.advance(15000);
        QCOMPARE(second.pipeline.amounts(), printed);
        for (const QString &expected : std::as_const(named)) {
            const QStringList f = expected.split(u'|');
            const auto again = second.history.last(f[0]);
            QVERIFY(again);
            QCOMPARE(f[0] + u'|' + RecordingHistory::stateName(again->state) + u':' + again->reason + u'|'
                         + again->message,
                     expected);
        }
        second.engine->stopAutoModeTicker();

        // A click still prints an order that did not print by itself, once.
        const QString id = clicked.left(1);
        second.engine->requestManualPrint(id);
        ManualLiveClock::settle();
        // Exactly one more label, with the content of the order clicked, comes after those the
        // replay printed.
        QCOMPARE(second.pipeline.amounts(), printed + QStringList{clicked.mid(2)});
        QCOMPARE(RecordingHistory::stateName(second.history.last(id + u":manual"_qs)->state), u"sent"_qs);
    }

    // The merchant's click on an unknown outcome is the decision the rule waits for: it asks once
    // and prints a new label on confirmation; the automatic road still never repeats it.
    void clickOnUnknownOutcomeAsksThenPrints()
    {
        Rig rig;
        rig.state->settings.manualPrintContentMode = LiveManualPrintContentMode::original;
        rig.pipeline.script.push_back(pipelineError(LivePrintPipelineError::Kind::printFailure,
                                                    LivePrintSubmissionOutcome::unknown, u"超时"_qs, QString()));
        // Printed automatically with a scripted unknown result, which leaves the row in doubt.
        rig.say(rig.comment(u"c1"_qs, u"12"_qs));
        rig.clock.advance(1000);
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(1));
        QVERIFY(rig.listed(u"c1"_qs).printUnknown);
        rig.engine->requestManualPrint(u"c1"_qs);
        ManualLiveClock::settle();
        // The click has changed nothing yet: no second submission goes out until the question is
        // answered.
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(1));
        QCOMPARE(rig.feedback.pendingQuestions.size(), qsizetype(1));
        QCOMPARE(rig.feedback.confirmations, QStringList{u"标签可能已打印"_qs});
        QCOMPARE(rig.feedback.questionIcons, QStringList{u"printer.fill"_qs});
        rig.feedback.pendingQuestions.takeFirst()();
        ManualLiveClock::settle();
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(2));
        // A different candidate id marks the second label as a new print the merchant asked for,
        // not as a repeat of the doubtful attempt.
        QVERIFY(rig.pipeline.calls[1].candidateID != rig.pipeline.calls[0].candidateID);
        QCOMPARE(rig.history.trail(u"c1:manual"_qs),
                 (QStringList{u"waiting:manual_clicked"_qs, u"waiting:unknown_reprint_confirmed"_qs,
                              u"waiting:submission_started"_qs, u"sent:sent"_qs}));
        QVERIFY(rig.feedback.pendingQuestions.isEmpty());
    }

    // Comments stamped by a calendar clock that stepped are due by the engine's own clock.
    void calendarStepsMoveNoQueuedOrder()
    {
        Rig rig;
        LiveComment ahead = rig.comment(u"c1"_qs, u"12"_qs);
        // Ten minutes ahead here and ten minutes behind below. If these stamps set the due time,
        // the first order would wait ten minutes and the order of the two could turn.
        ahead.guardCountedAt = rig.clock.now().addSecs(600);
        rig.say(ahead);
        LiveComment behind = rig.comment(u"c2"_qs, u"13"_qs, u"v2"_qs);
        behind.guardCountedAt = rig.clock.now().addSecs(-600);
        rig.say(behind);
        rig.clock.advance(500);
        QCOMPARE(rig.pipeline.amounts(), (QStringList{u"12"_qs, u"13"_qs}));
    }

    // Leaving automatic printing (for manual, or by quitting) with orders waiting asks first,
    // with the count; with none it goes on. While records cannot be saved, quitting promises no
    // record of the orders it drops.
    void leavingAutomaticWithABacklogAsks_data()
    {
        QTest::addColumn<LiveDecisionEngine::Leaving>("leaving");
        QTest::addColumn<bool>("stalled");
        QTest::addColumn<QString>("question");
        QTest::newRow("to manual") << LiveDecisionEngine::Leaving::toManual << false
                                   << u"离开自动打印后，这些订单不会再打印，并记为未打印。确定离开吗？|不打印，继续"_qs;
        QTest::newRow("quitting") << LiveDecisionEngine::Leaving::quitting << false
                                  << u"退出后，这些订单不会再打印，并记为未打印。确定退出吗？|不打印，退出"_qs;
        QTest::newRow("quitting, records not saved")
            << LiveDecisionEngine::Leaving::quitting << true
            << u"打印记录现在无法保存。退出后这些订单不会再打印；退出时会再尝试保存，仍无法保存的订单可能不会记为未打印，请先记下这些订单。确定退出吗？|不打印，退出"_qs;
    }
    void leavingAutomaticWithABacklogAsks()
    {
        QFETCH(LiveDecisionEngine::Leaving, leaving);
        QFETCH(bool, stalled);
        QFETCH(QString, question);
        Rig rig;
        rig.history.stalled = stalled;
        int left = 0;
        // With nothing waiting the action runs at once, inside the call and without a question.
        rig.engine->confirmLeavingAutomatic([&left] { ++left; }, leaving);
        QCOMPARE(left, 1);
        QVERIFY(rig.feedback.pendingQuestions.isEmpty());
        // Without a printer name the orders stay in the queue, which builds the backlog the
        // question is about.
        rig.state->setConnectedPrinter(rig.state->connectedPrinterId(), QString());
        for (int i = 0; i < 3; ++i)
            rig.say(rig.comment(u"c%1"_qs.arg(i), u"12"_qs, u"v%1"_qs.arg(i)));
        rig.clock.advance(500);
        QCOMPARE(rig.steps().waitingOrderCount(), qsizetype(3));
        // The action is now kept with the question, so the counter stays at 1 until the answer
        // below raises it to 2.
        rig.engine->confirmLeavingAutomatic([&left] { ++left; }, leaving);
        QCOMPARE(left, 1);
        QCOMPARE(rig.feedback.confirmations.last(), u"还有 3 单等待打印"_qs);
        QCOMPARE(rig.feedback.questionTexts.last(), question);
        rig.feedback.pendingQuestions.takeFirst()();
        QCOMPARE(left, 2);
    }

    // An order on its way to the printer is still waiting: held there while the history cannot
    // save, it counts, so the question is asked; and the open question's number follows the live.
    // Once every order has printed, leaving drops nothing: the question is settled as confirmed,
    // never left asking about "0" orders.
    void leavingCountsHeldOrdersAndFollowsTheLive_data()
    {
        QTest::addColumn<LiveDecisionEngine::Leaving>("leaving");
        QTest::addColumn<QString>("question");
        QTest::newRow("to manual") << LiveDecisionEngine::Leaving::toManual
                                   << u"离开自动打印后，这些订单不会再打印，并记为未打印。确定离开吗？|不打印，继续"_qs;
        QTest::newRow("quitting") << LiveDecisionEngine::Leaving::quitting
                                  << u"打印记录现在无法保存。退出后这些订单不会再打印；退出时会再尝试保存，仍无法保存的订单可能不会记为未打印，请先记下这些订单。确定退出吗？|不打印，退出"_qs;
        QTest::newRow("ending the live")
            << LiveDecisionEngine::Leaving::endingLive
            << u"结束直播后，这些订单不会再打印，并记为未打印。确定结束直播吗？|不打印，结束直播"_qs;
    }
    void leavingCountsHeldOrdersAndFollowsTheLive()
    {
        QFETCH(LiveDecisionEngine::Leaving, leaving);
        QFETCH(QString, question);
        Rig rig;
        rig.history.stalled = true;
        rig.pipeline.hold = true;
        // The order is accepted and then stopped at the pipeline: no longer in the queue, but not
        // printed either.
        rig.say(rig.comment(u"c0"_qs, u"12"_qs, u"v0"_qs));
        rig.clock.advance(500);
        QTRY_COMPARE(rig.pipeline.heldCount(), qsizetype(1));
        int left = 0;
        rig.engine->confirmLeavingAutomatic([&left] { ++left; }, leaving);
        QCOMPARE(left, 0);
        QCOMPARE(rig.feedback.confirmations.last(), u"还有 1 单等待打印"_qs);
        QCOMPARE(rig.feedback.questionTexts.last(), question);
        // The live goes on behind the question.
        for (int i = 1; i < 4; ++i)
            rig.say(rig.comment(u"c%1"_qs.arg(i), u"1%1"_qs.arg(i), u"v%1"_qs.arg(i)));
        // The count went from 1 to 4 by changing the title of the open question. No second
        // question is put, which the single entry checked below confirms.
        QCOMPARE(rig.feedback.confirmations.last(), u"还有 4 单等待打印"_qs);
        // Opened before the release, so that the three orders behind the held one can follow it
        // without being stopped in turn.
        rig.pipeline.hold = false;
        rig.pipeline.releaseOne();
        rig.clock.advance(500);
        QTRY_COMPARE(rig.pipeline.calls.size(), qsizetype(4));
        // Nobody has answered. The engine settles the question itself once the last order is out,
        // and the action the merchant asked for goes ahead.
        QTRY_COMPARE(left, 1);
        QCOMPARE(rig.feedback.settledQuestions, 1);
        QCOMPARE(rig.engine->waitingOrderCount(), qsizetype(0));
        QCOMPARE(rig.feedback.confirmations.size(), qsizetype(1));
        QVERIFY2(!rig.feedback.confirmations.last().contains(u"还有 0 单"_qs), qPrintable(rig.feedback.confirmations.last()));
        // The merchant's own answer after it changes nothing more.
        rig.feedback.pendingQuestions.takeFirst()();
        QCOMPARE(left, 1);
    }

    void manualPrintRefusals_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("trail");
        QTest::addColumn<QString>("feedback");
        // A refused click still leaves two events, the click and its end, so the history explains
        // why no label came.
        const auto clicked = [](const QString &end) { return QStringList{u"waiting:manual_clicked"_qs, end}; };
        // With no live the click is refused before it is recorded: the row's record stays as it was.
        QTest::newRow("no live") << u"live"_qs << QStringList() << u"请先开始直播"_qs;
        QTest::newRow("earlier batch") << u"batch"_qs << clicked(u"failed:session_changed"_qs) << QString();
        QTest::newRow("no formula") << u"formula"_qs << clicked(u"skipped:manual_content_mode"_qs) << u"无法打印"_qs;
        QTest::newRow("no number") << u"single"_qs << clicked(u"skipped:manual_content_mode"_qs) << u"无法打印"_qs;
        // Unlike the content refusals this one is a failure: the request was valid and can be
        // repeated once a printer is there.
        QTest::newRow("no printer") << u"printer"_qs << clicked(u"failed:printer_unavailable"_qs) << u"请先连接打印机"_qs;
    }
    void manualPrintRefusals()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, trail);
        QFETCH(QString, feedback);
        Rig rig;
        LiveRoomState &s = *rig.state;
        s.setPrintMode(LivePrintMode::Manual);
        s.settings.uniqueMode = true;
        s.lastUniqueKey = u"12"_qs;
        // The comment contains no digits, so neither a formula nor a single number can be taken
        // from it, while printing the original text would work.
        LiveComment c = rig.comment(u"c1"_qs, u"买三件"_qs);
        rig.say(c);
        if (change == u"live")
            s.liveRecordId.clear();
        else if (change == u"batch")
            s.sortBatchId = u"b2"_qs;
        else if (change == u"formula")
            s.settings.manualPrintContentMode = LiveManualPrintContentMode::formula;
        else if (change == u"single")
            s.settings.manualPrintContentMode = LiveManualPrintContentMode::single;
        else if (change == u"printer") {
            s.settings.manualPrintContentMode = LiveManualPrintContentMode::original;
            s.setConnectedPrinter(s.connectedPrinterId(), QString());
        }
        // The copy still carries the batch it was written in, so the changed batch is noticed by
        // comparing the two.
        auto clicking = rig.engine->handleManualPrint(c);
        waitForTask(std::move(clicking));
        QCOMPARE(rig.pipeline.calls.size(), qsizetype(0));
        QCOMPARE(rig.history.trail(u"c1:manual"_qs), trail);
        // A refusal is shown as a toast or as a dialog, depending on its kind; the lists are
        // joined so that one column covers both.
        QCOMPARE((rig.feedback.toasts + rig.feedback.confirmations).value(0), feedback);
        // The dialog names a symbol the interface draws.
        for (const QString &icon : std::as_const(rig.feedback.confirmationIcons))
            QCOMPARE(icon, u"printer.fill"_qs);
        QVERIFY(s.pendingManualHistoryIDs.isEmpty());
        // Only a missing printer marks the row as failed; the other refusals leave its state as it
        // was.
        QCOMPARE(rig.listed(u"c1"_qs).printFailed, change == u"printer");
        // Unique mode forgets its last key once the click passed the batch test.
        QCOMPARE(s.lastUniqueKey.isEmpty(), change != u"live" && change != u"batch");
    }

    void historyBookkeeping()
    {
        Rig rig;
        LiveRoomState &s = *rig.state;
        s.setPrintMode(LivePrintMode::Manual);
        // Another account's comment opens nothing.
        LiveComment foreign = rig.comment(u"f"_qs, u"12"_qs);
        // The record would land in the history of whoever is signed in now, so a comment that
        // belongs to another account is left out.
        foreign.printHistoryAccount = u"other"_qs;
        rig.steps().beginHistory(foreign, false, true);
        QVERIFY(rig.history.seeds.isEmpty());
        // Not eligible: no record.
        rig.steps().beginHistory(rig.comment(u"x"_qs, u"hello"_qs), false, true);
        QVERIFY(rig.history.seeds.isEmpty());
        // A printed comment without a row state shows sent.
        LiveComment printed = rig.comment(u"p"_qs, u"12"_qs);
        printed.printed = true;
        rig.steps().beginHistory(printed, false, false);
        // The comment was printed before any event was written, so the row is given its state
        // directly.
        QCOMPARE(rig.history.visibleState(u"p"_qs), std::optional(LivePrintHistoryState::sent));
        QCOMPARE(rig.history.attemptIDs.value(u"p"_qs), std::optional(printed.printAttemptID));
        const LivePrintHistoryRecord seed = rig.history.seeds.value(u"p"_qs);
        QCOMPARE(seed.hasSent, std::optional(true));
        QCOMPARE(seed.user, u"买家v1"_qs);
        QCOMPARE(seed.received, HistoryTime::fromDateTime(t0));
        QCOMPARE(seed.roomName, std::optional(u"直播间一"_qs));
        QCOMPARE(seed.roomID.value_or(QString()).size(), qsizetype(64));
        // Two manual clicks make two records, each related to what the row showed.
        rig.steps().beginHistory(printed, true, true);
        const QString firstManual = rig.history.seeds.value(u"p:manual"_qs).id;
        rig.steps().beginHistory(printed, true, true);
        QVERIFY(rig.history.seeds.value(u"p:manual"_qs).id != firstManual);
        QCOMPARE(rig.history.seeds.value(u"p:manual"_qs).relatedRecordID, std::optional(firstManual));
        // Bid mode: pure numbers are eligible, with spaces around them.
        s.settings.bidModeEnabled = true;
        // The sign and the fraction are part of a pure number and the space and line break around
        // it are ignored. '1.' has no digit after the point and is refused.
        rig.steps().beginHistory(rig.comment(u"b"_qs, u" -1.5\n"_qs), false, true);
        rig.steps().beginHistory(rig.comment(u"b2"_qs, u"1."_qs), false, true);
        QVERIFY(rig.history.contains(u"b"_qs));
        QVERIFY(!rig.history.contains(u"b2"_qs));
        // The snapshot masks the fan switches on a room without fan badges.
        s.settings.onlyPrintFans = s.settings.lightPriorityModeEnabled = true;
        s.settings.lightPriorityDelaySeconds = 9;
        s.selectedRoom->liveType = u"3"_qs;
        // The snapshot tells which rules were in force, not which switches were set: both fan
        // switches read as off here, while the stored delay is passed on as it is.
        const LivePrintHistorySnapshot snapshot = rig.engine->historySnapshot();
        QVERIFY(!snapshot.onlyFans && !snapshot.lightPriority);
        QCOMPARE(snapshot.delaySeconds, 9);
        // With no account nothing is seeded.
        RecordingHistory &h = rig.history;
        // Both sources of the account are emptied, since either could still supply one.
        h.accountValue.clear();
        s.currentUserId.clear();
        rig.steps().beginHistory(rig.comment(u"n"_qs, u"12"_qs), true, true);
        QVERIFY(!h.contains(u"n:manual"_qs));
    }

    void staleSpillFoldersGoAtStartUp()
    {
        QTemporaryDir root;
        // A folder with the usual spill name and one file in it, as an earlier run would leave it
        // behind.
        const QString stale = LiveAutoPrintCandidateStore::newSpillFolder(root.path());
        QVERIFY(QDir().mkpath(stale));
        QFile(QDir(stale).filePath(u"0-1.json"_qs)).open(QIODevice::WriteOnly);
        LiveRoomState state(root.path());
        ManualLiveClock clock(t0);
        RecordingHistory history;
        TestPipeline pipeline;
        FakeSession session;
        FakeFeedback feedback;
        // Put together without the Rig, because the leftover folder has to exist before the state
        // and the engine start. The Rig builds both at once in a directory of its own.
        LiveDecisionEngine engine(state, {clock, history, pipeline, session, feedback});
        QVERIFY(!QDir(stale).exists());
    }
};

NIMBREL_TEST_GUILESS_MAIN(TestLiveEngine)

} // namespace tst_liveengine

#include "tst_liveengine.moc"
