/*
 * Turns reports about a comment's print into history events: the latest ones stay in memory for
 * the rows, and events are appended to the store under the current account. A record must be
 * opened first, which files its seed, comment and attempt under a history key; a transition on an
 * unopened key is dropped. A comment's automatic and manual keys feed the same row. Store
 * notifications come back throttled and refresh the warnings, while a periodic poll marks waiting
 * prints without progress as unknown. The memory index is trimmed, so bulk cancels also go
 * straight to the store.
 */
#include "LivePrintHistoryController.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {
const QString kManualSuffix = QStringLiteral(":manual");
const QString kManualMode = QStringLiteral("manual");
const QString kSentBeforePrefix = QStringLiteral("此前已发送。最近一次：");
const QString kStalledReason = QStringLiteral("progress_stalled");
const QString kStalledMessage =
    QStringLiteral("打印处理已超过 3 分钟未出现新进展，暂无法确认结果；请核对打印机，不会自动补打。");
const QString kCancelledReason = QStringLiteral("cancelled");
const QString kSentReason = QStringLiteral("sent");

// The pipeline's stages recorded as they pass. Their texts are the history's usual ones, which a
// stored record leaves out: one table, so what is written and what is read back stay alike.
const QSet<QString> &recordedStages()
{
    // Stage observers reach this set from other threads. C++ initialises a local static once even
    // under concurrent first calls, and the set is const afterwards, so no lock is needed.
    static const QSet<QString> stages = {
        QStringLiteral("pipeline_enter"), QStringLiteral("pipeline_acquired"), QStringLiteral("api_started"),
        QStringLiteral("api_completed"),  QStringLiteral("queue_enter"),       QStringLiteral("queue_acquired"),
        QStringLiteral("encode_started"), QStringLiteral("encoded"),           QStringLiteral("usb_send_started"),
        QStringLiteral("usb_sent"),       QStringLiteral("driver_sent"),       QStringLiteral("batch_complete"),
    };
    return stages;
}
} // namespace

// The run id is new for each controller object and goes into the session and automatic record
// tokens, so the same comment id in another run gives a different record. The watchdog object is
// shared because stage observers keep it alive on their own.
LivePrintHistoryController::LivePrintHistoryController(LivePrintHistoryStore &store, QObject *parent)
    : QObject(parent), m_store(store), m_runID(newUpperUuid()), m_progress(std::make_shared<LivePrintProgressWatchdog>())
{
    // Changes arrive from the store's thread; queued onto this one.
    connect(&m_store, &LivePrintHistoryStore::changed, this, &LivePrintHistoryController::storeChanged,
            Qt::QueuedConnection);
    m_throttle = new QTimer(this);
    m_throttle->setSingleShot(true);
    m_throttle->setInterval(changeThrottleMs);
    // Closes a throttle window. Changes at 0, 200 and 700 ms are handled at 0 ms and at 1000 ms,
    // the second time with the 700 ms change, as a later one replaces the earlier. Handling a
    // pending change starts a new window; with nothing pending the timer stays stopped, so the
    // next change is handled at once.
    connect(m_throttle, &QTimer::timeout, this, [this] {
        if (!m_throttledChange)
            return;
        const auto change = *std::exchange(m_throttledChange, std::nullopt);
        handleChange(change);
        m_throttle->start();
    });
    m_watchdogTimer = new QTimer(this);
    m_watchdogTimer->setTimerType(Qt::PreciseTimer);
    m_watchdogTimer->setInterval(watchdogIntervalMs);
    connect(m_watchdogTimer, &QTimer::timeout, this, [this] { watchdogTick(now()); });
    m_watchdogTimer->start();
}

LivePrintHistoryController::~LivePrintHistoryController() = default;

void LivePrintHistoryController::setClockForTesting(std::function<HistoryTime()> clock) { m_clock = std::move(clock); }

HistoryTime LivePrintHistoryController::now() const { return m_clock ? m_clock() : HistoryTime::now(); }

// Gives a comment's manual record a key of its own: "c1" becomes "c1:manual". The two records can
// then hold different seeds, attempts and events at the same time.
QString LivePrintHistoryController::historyKey(const QString &commentId, bool manual) const
{
    return manual ? commentId + kManualSuffix : commentId;
}

// Maps a history key back to the comment whose row it feeds, so "c1:manual" gives "c1" once that
// record is open. A key that was never opened, or was trimmed, stands for itself.
QString LivePrintHistoryController::stateKey(const QString &key) const { return m_messageIDs.value(key, key); }

QString LivePrintHistoryController::sessionID(const QString &batch) const
{
    // A live started again in a batch whose session ended is a session of its own: records never
    // go on into a session already marked ended.
    const qint64 ended = m_endedSessions + m_endedInBatch.value(batch);
    // Both counters only grow while the controller lives, and a change of account does not reset
    // them, so a batch never returns to an earlier number. If batch b ended once by itself and
    // once along with all sessions, the sum is 1 + 1 = 2 and the token is made from run:b:2.
    if (ended == 0)
        return LivePrintHistoryStore::token(m_runID + u':' + batch);
    return LivePrintHistoryStore::token(m_runID + u':' + batch + u':' + QString::number(ended));
}

// Depends only on the run and the comment, so the id can be worked out again after the record has
// left the memory index. cancelRecordIDs relies on this.
QString LivePrintHistoryController::automaticRecordID(const QString &commentId) const
{
    return LivePrintHistoryStore::token(m_runID + u':' + commentId);
}

void LivePrintHistoryController::openRecord(const QString &key, const QString &commentId,
                                            const LivePrintHistoryRecord &seed, const std::optional<QString> &attemptID,
                                            bool forgetLatestEvent)
{
    m_seeds.insert(key, seed);
    m_messageIDs.insert(key, commentId);
    m_attemptIDs.insert(key, attemptID);
    // endSession and endAllSessions act only on sessions listed here, so a batch in which no
    // record was opened is never marked ended in the store.
    m_activeSessions.insert(seed.sessionID);
    if (forgetLatestEvent)
        m_latestEvents.remove(key);
}

std::optional<QString> LivePrintHistoryController::visibleRecordID(const QString &commentId) const
{
    const auto found = m_visibleRecordIDs.constFind(commentId);
    return found == m_visibleRecordIDs.constEnd() ? std::nullopt : std::optional(*found);
}

void LivePrintHistoryController::markRowSentBefore(const QString &commentId, const QString &message,
                                                   const LivePrintHistorySnapshot &snapshot)
{
    // An existing row state comes from a real event or an earlier mark and is not overwritten. The
    // mark enters no record id, so recordID still falls back to the automatic one, and a later
    // transition of this comment finds the row already sent.
    if (m_states.contains(commentId))
        return;
    m_states.insert(commentId, LivePrintHistoryEvent::make(LivePrintHistoryState::sent, kSentReason, message, snapshot,
                                                           std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                           now()));
    Q_EMIT statesChanged();
}

void LivePrintHistoryController::setAttemptID(const QString &key, const std::optional<QString> &attemptID)
{
    m_attemptIDs.insert(key, attemptID);
}

std::optional<LivePrintHistoryRecord> LivePrintHistoryController::seed(const QString &key) const
{
    const auto found = m_seeds.constFind(key);
    return found == m_seeds.constEnd() ? std::nullopt : std::optional(*found);
}

std::optional<LivePrintHistoryEvent> LivePrintHistoryController::latestEvent(const QString &key) const
{
    const auto found = m_latestEvents.constFind(key);
    return found == m_latestEvents.constEnd() ? std::nullopt : std::optional(*found);
}

// Moves one record to a new state: it files the event as the key's latest, derives what the row
// shows, and appends the event to the store. Nothing happens without an account or an opened key.
// The recorder and the bulk marks pass a whole key with `manual` false, because true would add the
// suffix a second time.
void LivePrintHistoryController::transition(const QString &id, LivePrintHistoryState state, const QString &reason,
                                            const QString &message, const LivePrintHistorySnapshot &snapshot,
                                            std::optional<HistoryTime> deadline, std::optional<QString> related,
                                            std::optional<QString> errorType, bool manual)
{
    const QString key = historyKey(id, manual);
    const auto seedIt = m_seeds.constFind(key);
    if (seedIt == m_seeds.constEnd() || m_account.isEmpty())
        return;
    const LivePrintHistoryRecord seed = *seedIt;
    const QString visibleKey = stateKey(key);
    // Any state but waiting ends the progress watch for the key. This comes before the repeat
    // check, so a repeated outcome clears the watch too.
    if (state != LivePrintHistoryState::waiting)
        m_progress->clear(key);

    const auto previous = m_latestEvents.constFind(key);
    // A repeat of the last event is neither stored nor signalled. Message, error type and attempt
    // id are not compared, so a change in those alone counts as a repeat; a new attempt that must
    // record the same event again has to have the latest one forgotten in openRecord.
    if (previous != m_latestEvents.constEnd() && previous->state == state && previous->reason == reason
        && previous->snapshot == snapshot && previous->deadline == deadline && previous->relatedID == related)
        return;

    const LivePrintHistoryEvent event = LivePrintHistoryEvent::make(
        state, reason, message, snapshot, related, deadline, m_attemptIDs.value(key), errorType, now());
    m_latestEvents.insert(key, event);
    m_visibleRecordIDs.insert(visibleKey, seed.id);

    const auto shown = m_states.constFind(visibleKey);
    const bool shownSent = shown != m_states.constEnd() && shown->state == LivePrintHistoryState::sent;
    // A row that was sent keeps showing sent. When a sent comment is printed again and waits, the
    // row shows sent with the prefix before the waiting text, while the latest event and the store
    // get the plain waiting event. The prefix is put on the new event's own message, so it does
    // not pile up. The seed's flag covers records known as sent before this row had a state.
    if (state != LivePrintHistoryState::sent && (shownSent || seed.hasSent.value_or(false))) {
        LivePrintHistoryEvent visible = event;
        visible.state = LivePrintHistoryState::sent;
        visible.message = kSentBeforePrefix + event.message;
        m_states.insert(visibleKey, visible);
    } else {
        m_states.insert(visibleKey, event);
    }
    m_stateTouches.insert(key, event.time);
    m_store.append(m_account, seed, event);
    trimCompleted();
    Q_EMIT statesChanged();
}

// Bounds the memory index in two passes, without touching the store. It runs at the end of a
// transition, when the record just changed already has its new touch time and so counts among the
// most recent.
void LivePrintHistoryController::trimCompleted()
{
    const HistoryTime time = now();
    // With at most 1200 seeds the sorting work is done no more than about every two seconds. Above
    // the limit it runs on each transition, so a burst cannot outgrow the index.
    if (m_seeds.size() <= seedLimit && m_lastTrim && time.secondsSince(*m_lastTrim) <= trimIntervalSeconds)
        return;
    m_lastTrim = time;

    QList<std::pair<HistoryTime, QString>> settled;
    for (auto it = m_latestEvents.cbegin(); it != m_latestEvents.cend(); ++it) {
        // Waiting records are left out of this pass: their latest event is what the watchdog and
        // the bulk marks look for. Of the others the 400 newest stay.
        if (it->state != LivePrintHistoryState::waiting)
            settled.append({it->time, it.key()});
    }
    if (settled.size() > settledKept) {
        std::sort(settled.begin(), settled.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (qsizetype i = settledKept; i < settled.size(); ++i)
            discardCachedRecord(settled.at(i).second);
    }
    if (m_seeds.size() > seedLimit) {
        QList<std::pair<HistoryTime, QString>> touches;
        for (auto it = m_stateTouches.cbegin(); it != m_stateTouches.cend(); ++it)
            touches.append({it.value(), it.key()});
        std::sort(touches.begin(), touches.end());
        // This pass goes by last touch alone, so it can drop waiting records too. With 1201 seeds
        // left, the 201 touched longest ago go and 1000 remain. A record opened but without an
        // event has no touch time, hence the cap at the number of touches.
        const qsizetype count = std::min<qsizetype>(m_seeds.size() - seedTarget, touches.size());
        for (qsizetype i = 0; i < count; ++i)
            discardCachedRecord(touches.at(i).second);
    }
}

void LivePrintHistoryController::discardCachedRecord(const QString &key)
{
    const std::optional<LivePrintHistoryRecord> removed = seed(key);
    m_seeds.remove(key);
    const auto commentId = m_messageIDs.constFind(key);
    if (commentId != m_messageIDs.constEnd()) {
        // Copied because the next line removes the hash entry the iterator points to, and the
        // comment id is still needed after that.
        const QString comment = *commentId;
        m_messageIDs.remove(key);
        const auto visible = m_visibleRecordIDs.constFind(comment);
        const std::optional<QString> visibleID =
            visible == m_visibleRecordIDs.constEnd() ? std::nullopt : std::optional(*visible);
        const std::optional<QString> removedID = removed ? std::optional(removed->id) : std::nullopt;
        // The row is cleared only when it shows the record being dropped. If "c1" was last changed
        // by its manual record, dropping the automatic one leaves the row and its record id in
        // place.
        if (visibleID == removedID) {
            m_states.remove(comment);
            m_visibleRecordIDs.remove(comment);
        }
    }
    m_latestEvents.remove(key);
    m_stateTouches.remove(key);
    m_attemptIDs.remove(key);
}

// Captures account, key, seed and attempt as they are now, so an outcome that arrives late is tied
// to the attempt it belongs to. Without an open record the caller still gets a callable that does
// nothing and need not test it.
LivePrintHistoryController::Recorder LivePrintHistoryController::recorder(const QString &commentId,
                                                                          const LivePrintHistorySnapshot &snapshot)
{
    const QString key = historyKey(commentId, snapshot.mode == kManualMode);
    const auto seedIt = m_seeds.constFind(key);
    if (seedIt == m_seeds.constEnd() || m_account.isEmpty())
        return [](LivePrintHistoryState, const QString &, const QString &, const std::optional<QString> &) {};
    QPointer<LivePrintHistoryController> self(this);
    const QString account = m_account;
    const LivePrintHistoryRecord seed = *seedIt;
    const std::optional<QString> attemptID = m_attemptIDs.value(key);
    LivePrintHistoryStore *store = &m_store;
    return [self, account, key, seed, attemptID, snapshot, store](LivePrintHistoryState state, const QString &reason,
                                                                  const QString &message,
                                                                  const std::optional<QString> &errorType) {
        // The outcome goes through transition only while account, record and attempt are still the
        // captured ones. Otherwise it would change the row of a newer attempt; it is then appended
        // to the store alone, under the captured seed and attempt. The store is a plain pointer
        // and must outlive the closure.
        if (self && self->m_account == account && self->m_seeds.contains(key)
            && self->m_seeds.value(key).id == seed.id && self->m_attemptIDs.value(key) == attemptID) {
            self->transition(key, state, reason, message, snapshot, std::nullopt, std::nullopt, errorType, false);
            return;
        }
        const HistoryTime time = self ? self->now() : HistoryTime::now();
        store->append(account, seed,
                      LivePrintHistoryEvent::make(state, reason, message, snapshot, std::nullopt, std::nullopt,
                                                  attemptID, errorType, time));
    };
}

// Builds a closure that never touches the controller: all it needs is copied or shared here, so it
// can run on another thread and after the controller is gone, as long as the store lives. Stage
// events skip the latest events and the row, so a passing stage changes neither.
LivePrintHistoryController::StageObserver
LivePrintHistoryController::transportObserver(const QString &commentId, const LivePrintHistorySnapshot &snapshot)
{
    const QString key = historyKey(commentId, snapshot.mode == kManualMode);
    const auto seedIt = m_seeds.constFind(key);
    if (seedIt == m_seeds.constEnd())
        return {};
    const auto watchdog = m_progress;
    const std::optional<QString> attemptID = m_attemptIDs.value(key);
    LivePrintHistoryStore *store = &m_store;
    const QString account = m_account;
    const LivePrintHistoryRecord seed = *seedIt;
    const auto clock = m_clock;
    return [watchdog, key, attemptID, store, account, seed, snapshot, clock](const QString &stage) {
        if (!recordedStages().contains(stage))
            return;
        const std::optional<QString> message = LivePrintHistoryTexts::usualMessage(stage);
        if (!message)
            return;
        // The clock was copied when the observer was made, so a clock set later does not reach
        // observers already handed out.
        const HistoryTime time = clock ? clock() : HistoryTime::now();
        watchdog->stage(stage, key, attemptID, time);
        store->append(account, seed,
                      LivePrintHistoryEvent::make(LivePrintHistoryState::waiting, stage, *message, snapshot,
                                                  std::nullopt, std::nullopt, attemptID, std::nullopt, time));
    };
}

QString LivePrintHistoryController::recordID(const QString &commentId) const
{
    return m_visibleRecordIDs.value(commentId, automaticRecordID(commentId));
}

QVariantMap LivePrintHistoryController::rowState(const QString &commentId) const
{
    const auto found = m_states.constFind(commentId);
    if (found == m_states.constEnd())
        return {};
    return {{QStringLiteral("state"), LivePrintHistoryStates::toString(found->state)},
            {QStringLiteral("message"), found->message}};
}

void LivePrintHistoryController::openHistory(const QString &commentId, const QString &currentBatch)
{
    showHistory(commentId.isEmpty() ? std::nullopt : std::optional(commentId),
                currentBatch.isEmpty() ? std::nullopt : std::optional(currentBatch));
}

void LivePrintHistoryController::configure(const QString &account)
{
    // Configuring the same account again must not end its sessions or empty the index.
    if (account == m_account)
        return;
    // Has to run before the account changes, since the sessions are ended in the store under the
    // account they were recorded for.
    endAllSessions();
    if (m_window) {
        m_window->close();
        m_window.reset();
    }
    m_account = account;
    m_store.open(account);
    m_states.clear();
    m_seeds.clear();
    m_latestEvents.clear();
    m_attemptIDs.clear();
    m_messageIDs.clear();
    m_visibleRecordIDs.clear();
    m_lastAccepted.clear();
    m_acceptedAt.clear();
    m_stateTouches.clear();
    // A change still held back by the throttle belongs to the previous account.
    m_throttledChange.reset();
    setStorageFailed(false);
    readStorageNotices();
    m_progress->reset();
    Q_EMIT accountChanged();
    Q_EMIT statesChanged();
}

void LivePrintHistoryController::endSession(const QString &batch)
{
    const QString session = sessionID(batch);
    // The token is worked out before the counter grows; afterwards the batch has a new token that
    // is not active. A second call therefore does nothing until another record is opened in the
    // batch.
    if (m_activeSessions.remove(session)) {
        m_store.endSession(m_account, session);
        ++m_endedInBatch[batch];
    }
}

void LivePrintHistoryController::endAllSessions()
{
    for (const QString &session : std::as_const(m_activeSessions))
        m_store.endSession(m_account, session);
    // One step is enough for all batches, since the counter goes into each batch's number. With no
    // active session it stays, and the tokens stay as they are.
    if (!m_activeSessions.isEmpty())
        ++m_endedSessions;
    m_activeSessions.clear();
}

void LivePrintHistoryController::showHistory(const std::optional<QString> &selectedMessage,
                                             const std::optional<QString> &currentBatch)
{
    if (m_account.isEmpty())
        return;
    if (!m_window) {
        if (!m_windowFactory)
            return;
        m_window = m_windowFactory(*this);
        if (!m_window)
            return;
    }
    // The session of the selected comment's automatic record wins over the current batch. With
    // neither, the text stays empty and the window shows every session. The selected record is the
    // one the row shows, which may be the manual one.
    QString session;
    if (selectedMessage && m_seeds.contains(*selectedMessage))
        session = m_seeds.value(*selectedMessage).sessionID;
    else if (currentBatch && !currentBatch->isEmpty())
        session = sessionID(*currentBatch);
    const std::optional<QString> selection = selectedMessage ? std::optional(recordID(*selectedMessage)) : std::nullopt;
    m_window->present(session, selection);
}

void LivePrintHistoryController::watchdogTick(HistoryTime time)
{
    // While records cannot be written each request waits for its own: that is no stalled print.
    if (m_writesStalled)
        return;
    const QList<LivePrintProgressWatchdog::Stalled> stalled = m_progress->stalled(time);
    for (const auto &entry : stalled) {
        // The stall may belong to an attempt that has since been replaced, which must not mark the
        // new attempt as unknown.
        if (m_attemptIDs.value(entry.messageID) != entry.attemptID)
            continue;
        const auto latest = m_latestEvents.constFind(entry.messageID);
        if (latest == m_latestEvents.constEnd() || latest->state != LivePrintHistoryState::waiting)
            continue;
        // A copy is needed: transition overwrites this entry of the latest events while it still
        // uses the snapshot passed by reference.
        const LivePrintHistorySnapshot snapshot = latest->snapshot;
        transition(entry.messageID, LivePrintHistoryState::unknown, kStalledReason, kStalledMessage, snapshot);
    }
}

void LivePrintHistoryController::storeChanged(const LivePrintHistoryStore::Change &change)
{
    if (change.account != m_account)
        return;
    if (m_throttle->isActive()) {
        m_throttledChange = change;
        return;
    }
    handleChange(change);
    m_throttle->start();
}

void LivePrintHistoryController::handleChange(const LivePrintHistoryStore::Change &change)
{
    if (change.account != m_account)
        return;
    // A write that succeeds again with nothing lost ends the warning; a lasting gap keeps it.
    setStorageFailed(!change.complete && !change.clearedGap);
    readStorageNotices();
    if (isWindowVisible()) {
        ++m_revision;
        Q_EMIT revisionChanged();
    }
}

void LivePrintHistoryController::acknowledgeStorageWarning()
{
    // The store drops what it had to say (a gap, an interrupted run) unless writes still fail.
    if (!m_account.isEmpty())
        m_store.clearCoverageGap(m_account);
}

// Reads all storage conditions anew and signals once if any differs. The dependent ones are asked
// only while their main condition holds, so they fall back to false or none with it, and without
// an account everything is cleared.
void LivePrintHistoryController::readStorageNotices()
{
    const bool stalled = !m_account.isEmpty() && m_store.isWaitingToSave(m_account);
    const auto ended = m_account.isEmpty() ? std::nullopt : m_store.stalledRuns(m_account);
    const bool unmarked = stalled && m_store.isStallUnmarked(m_account);
    const bool linked = stalled && m_store.isDatabaseLinked(m_account);
    const bool journalFailing = !m_account.isEmpty() && m_store.isJournalFailing(m_account);
    const bool roomUsedUp = journalFailing && m_store.isJournalRoomUsedUp(m_account);
    const auto journalFailure = journalFailing ? m_store.journalFailure(m_account) : LivePrintHistoryStore::JournalFailure::none;
    const auto fullDisk = m_account.isEmpty() ? std::nullopt : m_store.fullDisk(m_account);
    if (stalled == m_writesStalled && ended == m_stalledRuns && unmarked == m_stallUnmarked && linked == m_databaseLinked
        && journalFailing == m_journalFailing && roomUsedUp == m_journalRoomUsedUp && journalFailure == m_journalFailure
        && fullDisk == m_fullDisk)
        return;
    // The prints that waited for their records start their progress clock again.
    if (m_writesStalled && !stalled)
        m_progress->restartClocks(now());
    m_writesStalled = stalled;
    m_stallUnmarked = unmarked;
    m_databaseLinked = linked;
    m_journalFailing = journalFailing;
    m_journalRoomUsedUp = roomUsedUp;
    m_journalFailure = journalFailure;
    m_stalledRuns = ended;
    m_fullDisk = fullDisk;
    Q_EMIT storageNoticeChanged();
}

void LivePrintHistoryController::setStorageFailed(bool failed)
{
    if (m_storageFailed == failed)
        return;
    m_storageFailed = failed;
    Q_EMIT storageFailedChanged();
}

// MARK: relations and bulk marks

void LivePrintHistoryController::noteAccepted(const QString &commentId, const QString &user, const QString &amount,
                                              const QString &normalized)
{
    const QString recordId = automaticRecordID(commentId);
    const HistoryTime time = now();
    // One accepted comment becomes the latest under four relations: overall, by user, by user and
    // amount, and by normalized text. A later comment replaces the entry under each key they
    // share.
    const QStringList keys = {QStringLiteral("unique"), QStringLiteral("user:") + user,
                              QStringLiteral("user:") + user + u':' + amount, QStringLiteral("grid:") + normalized};
    for (const QString &key : keys) {
        m_lastAccepted.insert(key, recordId);
        m_acceptedAt.insert(key, time);
    }
    if (m_lastAccepted.size() > relationLimit) {
        QList<std::pair<HistoryTime, QString>> byAge;
        for (auto it = m_acceptedAt.cbegin(); it != m_acceptedAt.cend(); ++it)
            byAge.append({it.value(), it.key()});
        std::sort(byAge.begin(), byAge.end());
        // Goes down to 3500 rather than just under the limit, so the sort is not repeated on each
        // accept: at 4001 entries the 501 oldest go. Both maps lose the same keys, so each
        // relation keeps its time.
        const qsizetype count = m_lastAccepted.size() - relationTarget;
        for (qsizetype i = 0; i < count && i < byAge.size(); ++i) {
            m_lastAccepted.remove(byAge.at(i).second);
            m_acceptedAt.remove(byAge.at(i).second);
        }
    }
}

std::optional<QString> LivePrintHistoryController::related(const QString &key, std::optional<qint64> seconds) const
{
    if (seconds) {
        const auto at = m_acceptedAt.constFind(key);
        // The window excludes its end: with 60 seconds given, a record accepted 59.9 seconds ago
        // is found and one exactly 60 seconds old is not. Without a limit, age does not matter.
        if (at != m_acceptedAt.constEnd() && now().secondsSince(*at) >= double(*seconds))
            return std::nullopt;
    }
    const auto found = m_lastAccepted.constFind(key);
    return found == m_lastAccepted.constEnd() ? std::nullopt : std::optional(*found);
}

void LivePrintHistoryController::cancelWaiting(const QString &batch, const QString &message,
                                               const LivePrintHistorySnapshot &snapshot,
                                               const QSet<QString> &excluding)
{
    const QString session = sessionID(batch);
    // Keys are collected first because transition changes the latest events and may trim the
    // seeds, which must not happen while iterating over them. `excluding` holds comment ids, so it
    // spares both the automatic and the manual record.
    QStringList selected;
    for (auto it = m_seeds.cbegin(); it != m_seeds.cend(); ++it) {
        if (it->sessionID != session)
            continue;
        const auto latest = m_latestEvents.constFind(it.key());
        if (latest == m_latestEvents.constEnd() || latest->state != LivePrintHistoryState::waiting)
            continue;
        if (excluding.contains(stateKey(it.key())))
            continue;
        selected.append(it.key());
    }
    // The store knows records by id, not by comment, so the excluded comments are translated;
    // otherwise the call below would cancel the very records spared here.
    QSet<QString> excludedIDs;
    for (auto it = m_seeds.cbegin(); it != m_seeds.cend(); ++it) {
        if (it->sessionID == session && excluding.contains(stateKey(it.key())))
            excludedIDs.insert(it->id);
    }
    for (const QString &key : std::as_const(selected)) {
        // A transition earlier in this loop may trim a later key's seed, and the call below then
        // returns without clearing its watch. The store call after the loop reaches such a record.
        m_progress->clear(key);
        transition(key, LivePrintHistoryState::skipped, kCancelledReason, message, snapshot);
    }
    // Records that left the index (it keeps about a thousand) wait in the store: they are
    // cancelled there, so none of them is later taken for an interrupted print.
    if (!m_account.isEmpty())
        m_store.appendToWaitingInSession(m_account, session, excludedIDs,
                                         LivePrintHistoryEvent::make(LivePrintHistoryState::skipped, kCancelledReason,
                                                                     message, snapshot, std::nullopt, std::nullopt,
                                                                     std::nullopt, std::nullopt, now()));
}

// Gives the waiting records a new reason without ending their progress watch, since the state
// stays waiting. Repeating the mark with the same reason and snapshot writes nothing more.
void LivePrintHistoryController::markWaiting(const QString &reason, const QString &message,
                                             const LivePrintHistorySnapshot &snapshot, const QSet<QString> &excluding)
{
    QStringList selected;
    for (auto it = m_latestEvents.cbegin(); it != m_latestEvents.cend(); ++it) {
        if (it->state == LivePrintHistoryState::waiting && !excluding.contains(stateKey(it.key())))
            selected.append(it.key());
    }
    for (const QString &key : std::as_const(selected))
        transition(key, LivePrintHistoryState::waiting, reason, message, snapshot);
}

void LivePrintHistoryController::cancelRecordIDs(const QStringList &keys, const QString &message,
                                                 const LivePrintHistorySnapshot &snapshot)
{
    QStringList collected;
    for (const QString &key : keys) {
        // For a key still in the index the latest event decides, so a record already settled keeps
        // its outcome. Other keys are taken as comment ids and turned into automatic record ids
        // for the store.
        if (m_seeds.contains(key)) {
            const auto latest = m_latestEvents.constFind(key);
            if (latest != m_latestEvents.constEnd() && latest->state == LivePrintHistoryState::waiting)
                transition(key, LivePrintHistoryState::skipped, kCancelledReason, message, snapshot);
        } else {
            collected.append(automaticRecordID(key));
        }
    }
    if (collected.isEmpty() || m_account.isEmpty())
        return;
    m_store.appendExisting(m_account, collected,
                           LivePrintHistoryEvent::make(LivePrintHistoryState::skipped, kCancelledReason, message,
                                                       snapshot, std::nullopt, std::nullopt, std::nullopt,
                                                       std::nullopt, now()));
}

std::optional<LivePrintHistoryState> LivePrintHistoryController::visibleState(const QString &commentId) const
{
    const auto found = m_states.constFind(commentId);
    return found == m_states.constEnd() ? std::nullopt : std::optional(found->state);
}

// MARK: labels that may exist

void LivePrintHistoryController::rememberLabels(const QString &batch, const QStringList &keys, bool manual)
{
    if (!m_account.isEmpty() && !batch.isEmpty())
        m_store.rememberLabels(m_account, batch, keys, manual);
}

void LivePrintHistoryController::forgetLabels(const QString &batch, const QStringList &keys)
{
    if (!m_account.isEmpty() && !batch.isEmpty())
        m_store.forgetLabels(m_account, batch, keys);
}

// Batch and keys are taken by value because the coroutine may resume after the caller's own
// strings are gone. Without an account, batch or keys the answer is none and the store is not
// asked.
QCoro::Task<LivePrintStoredLabel> LivePrintHistoryController::storedLabel(QString batch, QStringList keys)
{
    if (m_account.isEmpty() || batch.isEmpty() || keys.isEmpty())
        co_return LivePrintStoredLabel::none;
    auto reading = m_store.label(m_account, batch, keys);
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<LivePrintStoredLabelPage>> LivePrintHistoryController::storedLabels(QString batch,
                                                                                               std::optional<qint64> after)
{
    if (m_account.isEmpty() || batch.isEmpty())
        co_return LivePrintStoredLabelPage{};
    auto reading = m_store.labelPage(m_account, batch, after);
    co_return co_await std::move(reading);
}
