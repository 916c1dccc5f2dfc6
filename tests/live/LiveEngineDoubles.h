/*
 * Doubles that let coroutine code run on one thread with time, printing and context answers under
 * the test's control. A coroutine that waits on the clock or on a held submission is parked as a
 * handle, and it continues inside the call that resumes it: advance() for timed waits,
 * releaseOne() for submissions. Yields and cancellations are posted to the Qt event loop instead,
 * so settle() has to run before their effects can be checked. The history double records events
 * only for keys opened beforehand and derives the row state and visible record from those same
 * events. The session and feedback doubles mostly log what they are asked, and questions stay open
 * until they are answered.
 */
#pragma once

// Test doubles of the engine's neighbours: a clock the test moves by hand, a history recorder
// that keeps every event, a pipeline that answers as scripted, the live session and the shell.

#include "live/LiveClock.h"
#include "live/LiveDecisionEngine.h"
#include "live/LiveEngineServices.h"

#include <QCoreApplication>
#include <QHash>
#include <QTimer>
#include <coroutine>
#include <deque>
#include <memory>
#include <utility>

// Time stands still until advance() moves it. Timed waits and yields are kept in separate lists,
// so sleeperCount() counts timed waits only and a test can assert that no loop is still asleep.
class ManualLiveClock : public LiveClock {
public:
    explicit ManualLiveClock(QDateTime start) : m_now(std::move(start)) {}
    // The engine cancels its waits as it goes, and their wakes are posted to this clock: a clock
    // that goes first ends every wait still open, so that no loop of the engine stays suspended.
    ~ManualLiveClock() override
    {
        while (!m_sleepers.empty() || !m_yields.empty())
            wake(m_sleepers.empty() ? m_yields.front() : m_sleepers.front(), true);
    }

    QDateTime now() const override { return m_now; }

    // Gives true when the time came and false when the token was cancelled, before the call or
    // during the wait. A wait of zero or less still suspends; it is due at once, but only an
    // advance() wakes it, and advance(0) is enough.
    QCoro::Task<bool> sleep(qint64 milliseconds, CancellationToken token) override
    {
        if (token.isCancelled())
            co_return false;
        auto sleeper = std::make_shared<Sleeper>();
        sleeper->wake = m_now.addMSecs(milliseconds);
        Awaiter awaiter{this, sleeper, token};
        const bool completed = co_await awaiter;
        co_return completed;
    }

    // Lets other posted work run without moving time: the caller continues from a zero timer, so
    // one settle() is enough to bring it back and no advance() is needed.
    QCoro::Task<> yield() override
    {
        auto sleeper = std::make_shared<Sleeper>();
        PostAwaiter awaiter{this, sleeper};
        co_await awaiter;
    }

    // Moves time forward, waking every sleeper whose time comes, in time order.
    void advance(qint64 milliseconds)
    {
        // The target is fixed before any coroutine runs. With sleepers due at +100 and +250 ms,
        // advance(200) sets the time to +100, wakes the first, finds nothing else due and ends at
        // +200; the second stays for a later call.
        const QDateTime target = m_now.addMSecs(milliseconds);
        while (true) {
            // Posted work may add or cancel sleepers, so it runs before each search. A loop that
            // sleeps 100 ms again after every wake is thus woken five times by one advance(500),
            // not once.
            settle();
            std::shared_ptr<Sleeper> next;
            for (const auto &s : m_sleepers) {
                // The strict comparison keeps the first match on a tie, so sleepers due at the
                // same moment wake in the order in which they went to sleep.
                if (!s->done && s->wake <= target && (!next || s->wake < next->wake))
                    next = s;
            }
            if (!next)
                break;
            // A sleeper whose time has already passed wakes at the present time; the clock is not
            // set back for it.
            if (next->wake > m_now)
                m_now = next->wake;
            // The local pointer holds its own share of the sleeper, which therefore outlives its
            // removal from the list while the coroutine runs.
            wake(next, false);
        }
        m_now = target;
        // Work posted from here on sees the target time, and the caller can check results straight
        // after the call.
        settle();
    }

    static void settle()
    {
        // One pass can post work for the next, as a chain of yields does, so several passes are
        // made. The number is fixed so that a loop which keeps posting cannot hang the test; a
        // chain longer than twenty passes would be left unfinished.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }

    qsizetype sleeperCount() const { return qsizetype(m_sleepers.size()); }

private:
    // Shared by the clock's list and the awaiter, while the posted callbacks hold it weakly. A
    // yield uses the same struct but leaves the wake time and the registration unset.
    struct Sleeper {
        QDateTime wake;
        std::coroutine_handle<> handle;
        bool done = false;
        bool cancelled = false;
        CancellationToken::Registration registration;
    };
    struct Awaiter {
        ManualLiveClock *clock;
        std::shared_ptr<Sleeper> sleeper;
        CancellationToken token;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            // The handle and the list entry are in place before the token is told, so a
            // cancellation arriving from then on finds a complete sleeper. The callback captures a
            // weak pointer because the sleeper owns the registration, and a strong one could keep
            // it alive through its own callback.
            sleeper->handle = handle;
            clock->m_sleepers.push_back(sleeper);
            ManualLiveClock *c = clock;
            std::weak_ptr<Sleeper> weak = sleeper;
            sleeper->registration = token.onCancel([c, weak] {
                // Posted rather than woken directly, so the waiting coroutine does not run in the
                // middle of the code that cancels. With the clock's own object as context, Qt
                // drops the callback once the clock is gone.
                QTimer::singleShot(0, &c->m_context, [c, weak] {
                    if (const auto s = weak.lock())
                        c->wake(s, true);
                });
            });
        }
        // Becomes the result of sleep(): false tells the caller that the wait ended early.
        bool await_resume() const noexcept { return !sleeper->cancelled; }
    };
    struct PostAwaiter {
        ManualLiveClock *clock;
        std::shared_ptr<Sleeper> sleeper;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            sleeper->handle = handle;
            clock->m_yields.push_back(sleeper);
            ManualLiveClock *c = clock;
            std::weak_ptr<Sleeper> weak = sleeper;
            // The timer itself is the wake-up. There is no token here, so a yield cannot be
            // cancelled by its caller, and if the sleeper is already gone the callback does
            // nothing.
            QTimer::singleShot(0, &clock->m_context, [c, weak] {
                if (const auto s = weak.lock())
                    c->wake(s, false);
            });
        }
        void await_resume() const noexcept {}
    };

    // A due time and a posted cancellation can both reach one sleeper; the done flag makes the
    // second a no-op, since a handle must not be resumed twice for one suspension. The flags are
    // set before the resume because the coroutine reads them, and may start a new wait, inside
    // that call.
    void wake(const std::shared_ptr<Sleeper> &sleeper, bool cancelled)
    {
        if (sleeper->done)
            return;
        sleeper->done = true;
        sleeper->cancelled = cancelled;
        std::erase(m_sleepers, sleeper);
        std::erase(m_yields, sleeper);
        sleeper->handle.resume();
    }

    QDateTime m_now;
    std::vector<std::shared_ptr<Sleeper>> m_sleepers;
    std::vector<std::shared_ptr<Sleeper>> m_yields;
    QObject m_context;
};

// Keeps every seed and event the engine writes, in order, as the real controller would hold them.
class RecordingHistory : public LivePrintHistoryRecording {
public:
    struct Event {
        QString key;
        LivePrintHistoryState state;
        QString reason;
        QString message;
        std::optional<HistoryTime> deadline;
        std::optional<QString> related;
        std::optional<QString> errorType;
        QString mode;
    };

    QString accountValue = QStringLiteral("u1");
    QString runValue = QStringLiteral("run-1");
    // Keyed by record key, which is the comment id, or that id plus the manual suffix for a click.
    // The rows and visible maps are keyed by the plain comment id, so the automatic and the manual
    // record of one comment share one row.
    QHash<QString, LivePrintHistoryRecord> seeds;
    QHash<QString, QString> commentIDs;
    QHash<QString, std::optional<QString>> attemptIDs;
    QHash<QString, LivePrintHistoryState> rows;
    QHash<QString, QString> visible;
    QHash<QString, QString> accepted;
    QList<Event> events;
    QStringList stages;
    int markWaitingCalls = 0;
    bool stalled = false;

    QString account() const override { return accountValue; }
    QString runID() const override { return runValue; }
    QString sessionID(const QString &batch) const override { return runValue + u':' + batch; }
    void configure(const QString &account) override
    {
        // Only the seeds go with the account. Events and rows stay, but later transitions for the
        // old keys are dropped until a record is opened again.
        if (account != accountValue) {
            accountValue = account;
            seeds.clear();
        }
    }
    bool contains(const QString &key) const override { return seeds.contains(key); }
    bool writesStalled() const override { return stalled; }
    std::optional<QString> visibleRecordID(const QString &commentId) const override
    {
        // Names the record that last had an event, not the one last opened: opening alone does not
        // make a record visible.
        const auto found = visible.constFind(commentId);
        return found == visible.constEnd() ? std::nullopt : std::optional(*found);
    }
    void openRecord(const QString &key, const QString &commentId, const LivePrintHistoryRecord &seed,
                    const std::optional<QString> &attemptID, bool) override
    {
        // Opening a key again replaces its seed, so a second click gets a new record id. No event
        // is written here; the caller follows with a transition.
        seeds.insert(key, seed);
        commentIDs.insert(key, commentId);
        attemptIDs.insert(key, attemptID);
    }
    void setAttemptID(const QString &key, const std::optional<QString> &attemptID) override
    {
        attemptIDs.insert(key, attemptID);
    }
    std::optional<LivePrintHistoryState> visibleState(const QString &commentId) const override
    {
        const auto found = rows.constFind(commentId);
        return found == rows.constEnd() ? std::nullopt : std::optional(*found);
    }
    void markRowSentBefore(const QString &commentId, const QString &, const LivePrintHistorySnapshot &) override
    {
        // Sets the row without an event or a visible id, so the row can show sent while the trail
        // stays empty.
        rows.insert(commentId, LivePrintHistoryState::sent);
    }
    void transition(const QString &id, LivePrintHistoryState state, const QString &reason, const QString &message,
                    const LivePrintHistorySnapshot &snapshot, std::optional<HistoryTime> deadline,
                    std::optional<QString> related, std::optional<QString> errorType, bool manual) override
    {
        const QString key = manual ? id + LiveDecisionEngine::manualHistorySuffix : id;
        // An event without an opened record is dropped silently. A test that calls the engine's
        // steps directly must therefore open the record first, or the trail stays empty.
        if (!seeds.contains(key))
            return;
        events.append({key, state, reason, message, deadline, related, errorType, snapshot.mode});
        const QString comment = commentIDs.value(key);
        rows.insert(comment, state);
        visible.insert(comment, seeds.value(key).id);
    }
    Recorder recorder(const QString &commentId, const LivePrintHistorySnapshot &snapshot) override
    {
        const bool manual = snapshot.mode == u"manual";
        // The snapshot is captured by value, so events written later still carry the mode that
        // held when the recorder was made.
        return [this, commentId, snapshot, manual](LivePrintHistoryState state, const QString &reason,
                                                   const QString &message, const std::optional<QString> &errorType) {
            transition(commentId, state, reason, message, snapshot, std::nullopt, std::nullopt, errorType, manual);
        };
    }
    StageObserver transportObserver(const QString &commentId, const LivePrintHistorySnapshot &) override
    {
        return [this, commentId](const QString &stage) { stages.append(commentId + u'/' + stage); };
    }
    QString recordID(const QString &commentId) const override
    {
        return seeds.contains(commentId) ? seeds.value(commentId).id : QStringLiteral("record:") + commentId;
    }
    void noteAccepted(const QString &commentId, const QString &user, const QString &amount,
                      const QString &normalized) override
    {
        // One acceptance answers four later questions, and each key keeps only the newest record.
        // User v1 with amount 12 and normalized 3A writes unique, user:v1, user:v1:12 and grid:3A.
        const QString record = recordID(commentId);
        accepted.insert(QStringLiteral("unique"), record);
        accepted.insert(QStringLiteral("user:") + user, record);
        accepted.insert(QStringLiteral("user:") + user + u':' + amount, record);
        accepted.insert(QStringLiteral("grid:") + normalized, record);
    }
    std::optional<QString> related(const QString &key, std::optional<qint64>) const override
    {
        // The time limit is ignored, so an acceptance is found however long ago it was.
        const auto found = accepted.constFind(key);
        return found == accepted.constEnd() ? std::nullopt : std::optional(*found);
    }
    void markWaiting(const QString &reason, const QString &message, const LivePrintHistorySnapshot &snapshot,
                     const QSet<QString> &excluding) override
    {
        ++markWaitingCalls;
        // Row keys are comment ids, so only automatic records match the seeds here. The events are
        // appended directly and the rows keep their waiting state.
        for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
            if (it.value() == LivePrintHistoryState::waiting && !excluding.contains(it.key())
                && seeds.contains(it.key()))
                events.append({it.key(), LivePrintHistoryState::waiting, reason, message, std::nullopt, std::nullopt,
                               std::nullopt, snapshot.mode});
        }
    }
    // Shared between two engines to stand for the history that outlives a restart.
    std::shared_ptr<QHash<QString, QHash<QString, bool>>> labels = std::make_shared<QHash<QString, QHash<QString, bool>>>();
    void rememberLabels(const QString &batch, const QStringList &keys, bool manual) override
    {
        // The value tells a manual label from an automatic one, and noting a key again overwrites
        // its origin.
        for (const QString &key : keys)
            (*labels)[batch].insert(key, manual);
    }
    void forgetLabels(const QString &batch, const QStringList &keys) override
    {
        for (const QString &key : keys)
            (*labels)[batch].remove(key);
    }
    // The stored keys cannot be read while set.
    bool unreadable = false;
    // Stored keys are read back in pages of this many; `unreadableFromPage` makes that page and
    // the ones after it unreadable.
    qsizetype labelPageSize = 4096;
    std::optional<qint64> unreadableFromPage;
    int labelPagesRead = 0;
    qsizetype largestLabelPage = 0;
    QCoro::Task<std::optional<LivePrintStoredLabelPage>> storedLabels(QString batch, std::optional<qint64> after) override
    {
        // The position is an offset into the hash's own order, which holds only while the table
        // does not change between pages. Ten keys in pages of three are read from 0, 3, 6 and 9,
        // so the fourth page has one key and no next position.
        const qint64 from = after.value_or(0);
        // Pages count from zero: with pages of three and a limit of 1, offset 0 is page 0 and
        // readable, while offset 3 is page 1 and gives nothing.
        if (unreadable || (unreadableFromPage && from / labelPageSize >= *unreadableFromPage))
            co_return std::nullopt;
        ++labelPagesRead;
        const QHash<QString, bool> stored = labels->value(batch);
        LivePrintStoredLabelPage page;
        qint64 at = 0;
        for (auto it = stored.cbegin(); it != stored.cend() && page.keys.size() < labelPageSize; ++it, ++at) {
            if (at >= from)
                page.keys.append({it.key(), it.value()});
        }
        largestLabelPage = std::max(largestLabelPage, page.keys.size());
        if (from + page.keys.size() < stored.size())
            page.next = from + page.keys.size();
        co_return page;
    }
    int storedLabelQuestions = 0;
    QCoro::Task<LivePrintStoredLabel> storedLabel(QString batch, QStringList keys) override
    {
        // Counted before the readability test, so refused questions count too. The first key found
        // decides, and an unreadable history is reported apart from a missing label because the
        // engine must wait on the one and may print on the other.
        ++storedLabelQuestions;
        if (unreadable)
            co_return LivePrintStoredLabel::unreadable;
        const QHash<QString, bool> stored = labels->value(batch);
        for (const QString &key : keys) {
            if (stored.contains(key))
                co_return stored.value(key) ? LivePrintStoredLabel::manual : LivePrintStoredLabel::automatic;
        }
        co_return LivePrintStoredLabel::none;
    }
    void cancelRecordIDs(const QStringList &keys, const QString &message,
                         const LivePrintHistorySnapshot &snapshot) override
    {
        for (const QString &key : keys)
            transition(key, LivePrintHistoryState::skipped, QStringLiteral("cancelled"), message, snapshot,
                       std::nullopt, std::nullopt, std::nullopt, false);
    }

    // "state:reason" of every event of one record, in order.
    QStringList trail(const QString &key) const
    {
        QStringList result;
        for (const Event &e : events) {
            if (e.key == key)
                result.append(stateName(e.state) + u':' + e.reason);
        }
        return result;
    }
    QStringList skipReasons() const
    {
        QStringList result;
        for (const Event &e : events) {
            if (e.state == LivePrintHistoryState::skipped)
                result.append(e.reason);
        }
        return result;
    }
    std::optional<Event> last(const QString &key) const
    {
        for (qsizetype i = events.size() - 1; i >= 0; --i) {
            if (events[i].key == key)
                return events[i];
        }
        return std::nullopt;
    }
    static QString stateName(LivePrintHistoryState state)
    {
        switch (state) {
        case LivePrintHistoryState::sent:
            return QStringLiteral("sent");
        case LivePrintHistoryState::skipped:
            return QStringLiteral("skipped");
        case LivePrintHistoryState::waiting:
            return QStringLiteral("waiting");
        case LivePrintHistoryState::failed:
            return QStringLiteral("failed");
        case LivePrintHistoryState::unknown:
            return QStringLiteral("unknown");
        }
        return {};
    }
};

// Answers every submission at once with the next scripted error (none: sent), or holds it until released.
class TestPipeline : public LivePrintSubmitting {
public:
    struct Call {
        PrintLiveTagV3Request request;
        QString printerId;
        QString candidateID;
        QDateTime at;
    };
    LiveClock *clock = nullptr;
    QList<Call> calls;
    // Each submission that gets past the withdrawal test takes one entry. An empty entry or an
    // empty script means sent.
    std::deque<std::optional<LivePrintPipelineError>> script;
    bool hold = false;
    // Submissions that reached the printer, and those withdrawn before it.
    int handedOver = 0;
    int withdrawnCount = 0;

    QCoro::Task<std::optional<LivePrintPipelineError>>
    submit(PrintLiveTagV3Request request, QString printerId, QString, QString, qint64, PrinterOutputMode,
           QString candidateID, LivePrintHistoryRecording::StageObserver onStage,
           PrintWithdrawalPtr withdrawal) override
    {
        // Recorded on entry, before any hold or withdrawal, so calls counts attempts and
        // handedOver counts those that went through to an answer.
        calls.append({request, printerId, candidateID, clock ? clock->now() : QDateTime()});
        if (onStage)
            onStage(QStringLiteral("pipeline_enter"));
        // Read once on entry: clearing the flag lets later submissions through, but those already
        // held still need releaseOne().
        if (hold)
        {
            Held held{this};
            co_await held;
        }
        // As the pipeline does: a withdrawn submission never reaches the printer.
        if (withdrawal && !withdrawal->handOver()) {
            ++withdrawnCount;
            LivePrintPipelineError withdrawn;
            withdrawn.kind = LivePrintPipelineError::Kind::printFailure;
            withdrawn.outcome = LivePrintSubmissionOutcome::rejectedBeforeBusiness;
            withdrawn.text = QStringLiteral("cancelled");
            withdrawn.typeName = QStringLiteral("CancellationError");
            co_return withdrawn;
        }
        // Scripted failures are counted as well, since they stand for submissions that got as far
        // as an answer.
        ++handedOver;
        std::optional<LivePrintPipelineError> result;
        if (!script.empty()) {
            result = script.front();
            script.pop_front();
        }
        co_return result;
    }

    void releaseOne()
    {
        if (m_held.empty())
            return;
        // The oldest goes first. It is taken off the queue before it is resumed because the
        // coroutine may bring the next submission here, which is held in turn inside the same
        // call.
        const auto handle = m_held.front();
        m_held.pop_front();
        handle.resume();
    }
    qsizetype heldCount() const { return qsizetype(m_held.size()); }

    QStringList amounts() const
    {
        QStringList result;
        for (const Call &call : calls)
            result.append(call.request.orderTagList.value(0).amount);
        return result;
    }
    QStringList orderIds() const
    {
        QStringList result;
        for (const Call &call : calls)
            result.append(call.request.orderTagList.value(0).orderNameId);
        return result;
    }

private:
    struct Held {
        TestPipeline *pipeline;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { pipeline->m_held.push_back(handle); }
        void await_resume() const noexcept {}
    };
    std::deque<std::coroutine_handle<>> m_held;
};

class FakeSession : public LiveSessionServices {
public:
    LiveRoomState *state = nullptr;
    // Per commenter user id; absent: an empty context. Failing users get nothing until removed.
    QHash<QString, LiveCommentUserContextResponse> contexts;
    QSet<QString> failing;
    QStringList lookups;
    int closeCalls = 0;
    int reconnectCancels = 0;

    QCoro::Task<std::optional<LiveCommentUserContextResponse>>
    refreshLiveCommentUserContext(QString commentId, QString, QString orderNameId, std::optional<QString>) override
    {
        // Logged before the failure test, so an empty list proves that no lookup was tried. A
        // failing user gives no answer at all, which differs from the empty context given for an
        // unknown one.
        lookups.append(commentId);
        if (failing.contains(orderNameId))
            co_return std::nullopt;
        co_return contexts.value(orderNameId, LiveCommentUserContextResponse{});
    }
    void closeSocket(bool, bool) override
    {
        ++closeCalls;
        if (state)
            state->socketStatus = LiveSocketStatus::Closed;
    }
    void cancelReconnectTask() override { ++reconnectCancels; }
};

class FakeFeedback : public LiveEngineFeedback {
public:
    QStringList toasts;
    QStringList confirmations;
    QStringList busyLog;
    QSet<QString> busy;
    QStringList diagnostics;

    void showToast(const QString &text) override { toasts.append(text); }
    QStringList confirmationIcons;
    void presentConfirmation(const QString &title, const QString &, const QString &, const QString &icon) override
    {
        confirmations.append(title);
        confirmationIcons.append(icon);
    }
    // Questions wait here until the test answers them.
    QList<std::function<void()>> pendingQuestions;
    QStringList questionIcons;
    QStringList questionTexts; // "message|confirm title"
    void askToConfirm(const QString &title, const QString &message, const QString &confirmTitle, const QString &icon,
                      std::function<void()> onConfirm) override
    {
        confirmations.append(title);
        questionTexts.append(message + u'|' + confirmTitle);
        questionIcons.append(icon);
        pendingQuestions.append(std::move(onConfirm));
    }
    // A following question's retitles replace its title where it was noted; it is answered once,
    // by the test or settled by the engine (counted in settledQuestions).
    int settledQuestions = 0;
    LiveFollowedQuestion askToConfirmFollowing(const QString &title, const QString &message, const QString &confirmTitle,
                                               const QString &icon, std::function<void()> onConfirm) override
    {
        // The flag is shared by the test's answer and the engine's settling, and is set before the
        // action runs, so the action runs at most once whichever comes first.
        auto answered = std::make_shared<bool>(false);
        auto action = std::make_shared<std::function<void()>>(std::move(onConfirm));
        askToConfirm(title, message, confirmTitle, icon, [answered, action] {
            if (!std::exchange(*answered, true) && *action)
                (*action)();
        });
        // Retitling writes to this index, so the list must not be cleared or shortened while the
        // question is open.
        const qsizetype at = confirmations.size() - 1;
        return {[this, at, answered](const QString &retitled) {
                    if (!*answered)
                        confirmations[at] = retitled;
                },
                [this, answered, action] {
                    if (std::exchange(*answered, true))
                        return;
                    ++settledQuestions;
                    if (*action)
                        (*action)();
                }};
    }
    void setUpdateBusy(bool on, const QString &source) override
    {
        // The log keeps the order of switches, while the set holds what is on now: a source
        // switched on twice needs only one switch off.
        busyLog.append((on ? QStringLiteral("+") : QStringLiteral("-")) + source);
        if (on)
            busy.insert(source);
        else
            busy.remove(source);
    }
    void recordPrintDiagnostics(const QString &candidateId, const QString &stage) override
    {
        diagnostics.append(candidateId + u' ' + stage);
    }
    QString interfaceText(const QString &catalogText) const override { return catalogText; }
};
