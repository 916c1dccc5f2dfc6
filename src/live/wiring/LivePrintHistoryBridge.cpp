/*
 * Translates between the decision engine's history calls and the page's history controller. Most
 * calls go straight through; the work done here is the conversion of Qt dates into history times
 * and of a seed into a full record. The bridge keeps no history of its own, so what one call
 * writes is seen by a later one through the controller. Opening a record goes through the seed
 * conversion, and a transition converts its deadline before passing it on.
 */
#include "LivePrintHistoryBridge.h"

HistoryTime LivePrintHistoryBridge::historyTime(const QDateTime &time)
{
    // Dividing as a double keeps the milliseconds: 1500 ms becomes 1.5 s, where an integer
    // division would give 1. The validity of the date is not checked here, so callers test it
    // first.
    return HistoryTime::fromUnix(double(time.toMSecsSinceEpoch()) / 1000.0);
}

LivePrintHistoryRecord LivePrintHistoryBridge::seedRecord(const LiveHistorySeed &seed)
{
    // Fields the seed does not carry keep the record's defaults.
    LivePrintHistoryRecord record;
    record.id = seed.id;
    record.sessionID = seed.sessionID;
    // A seed without a valid arrival time is stamped with the current time, so the record does not
    // get a time computed from an invalid date.
    record.received = seed.received.isValid() ? historyTime(seed.received) : HistoryTime::now();
    record.user = seed.user;
    record.content = seed.content;
    record.fan = seed.fan;
    record.roomID = seed.roomID;
    record.roomName = seed.roomName;
    record.hasSent = seed.hasSent;
    record.relatedRecordID = seed.relatedRecordID;
    return record;
}

QString LivePrintHistoryBridge::account() const { return m_controller.account(); }

QString LivePrintHistoryBridge::runID() const { return m_controller.runID(); }

void LivePrintHistoryBridge::configure(const QString &account) { m_controller.configure(account); }

bool LivePrintHistoryBridge::contains(const QString &historyKey) const { return m_controller.contains(historyKey); }

std::optional<QString> LivePrintHistoryBridge::visibleRecordID(const QString &commentId) const
{
    return m_controller.visibleRecordID(commentId);
}

void LivePrintHistoryBridge::openRecord(const QString &historyKey, const QString &commentId,
                                        const LiveHistorySeed &seed, const std::optional<QString> &attemptID,
                                        bool forgetLatestEvent)
{
    // The seed is converted on every call, whether or not the controller already knows the key;
    // what happens to an existing record is the controller's decision.
    m_controller.openRecord(historyKey, commentId, seedRecord(seed), attemptID, forgetLatestEvent);
}

void LivePrintHistoryBridge::setAttemptID(const QString &historyKey, const std::optional<QString> &attemptID)
{
    m_controller.setAttemptID(historyKey, attemptID);
}

// An empty result means that the comment has no row, which differs from a row in some initial
// state. The lookup adds no row.
std::optional<LivePrintHistoryState> LivePrintHistoryBridge::rowState(const QString &commentId) const
{
    const auto found = m_controller.states().constFind(commentId);
    return found == m_controller.states().constEnd() ? std::nullopt : std::optional(found->state);
}

void LivePrintHistoryBridge::markRowSentBefore(const QString &commentId, const QString &message,
                                               const LivePrintHistorySnapshot &snapshot)
{
    m_controller.markRowSentBefore(commentId, message, snapshot);
}

void LivePrintHistoryBridge::transition(const QString &id, LivePrintHistoryState state, const QString &reason,
                                        const QString &message, const LivePrintHistorySnapshot &snapshot,
                                        std::optional<QDateTime> deadline, std::optional<QString> related,
                                        std::optional<QString> errorType, bool manual)
{
    // An absent deadline and an invalid one both end up as no deadline, so the controller does not
    // receive a time made from an invalid date.
    std::optional<HistoryTime> at;
    if (deadline && deadline->isValid())
        at = historyTime(*deadline);
    // The two optional texts are owned by this call and are moved on, so they must not be read
    // after this line.
    m_controller.transition(id, state, reason, message, snapshot, at, std::move(related), std::move(errorType),
                            manual);
}

// The snapshot is handed over when the recorder is made, not when it is called, so a caller whose
// settings have changed asks for a new recorder.
LivePrintHistoryRecording::Recorder LivePrintHistoryBridge::recorder(const QString &commentId,
                                                                     const LivePrintHistorySnapshot &snapshot)
{
    return m_controller.recorder(commentId, snapshot);
}

LivePrintHistoryRecording::StageObserver
LivePrintHistoryBridge::transportObserver(const QString &commentId, const LivePrintHistorySnapshot &snapshot)
{
    return m_controller.transportObserver(commentId, snapshot);
}

QString LivePrintHistoryBridge::recordID(const QString &commentId) const { return m_controller.recordID(commentId); }

void LivePrintHistoryBridge::noteAccepted(const QString &commentId, const QString &user, const QString &amount,
                                          const QString &normalized)
{
    m_controller.noteAccepted(commentId, user, amount, normalized);
}

// An absent number of seconds is passed on as absent and is not replaced by a default here.
std::optional<QString> LivePrintHistoryBridge::related(const QString &key, std::optional<qint64> seconds) const
{
    return m_controller.related(key, seconds);
}

void LivePrintHistoryBridge::markWaiting(const QString &reason, const QString &message,
                                         const LivePrintHistorySnapshot &snapshot, const QSet<QString> &excluding)
{
    m_controller.markWaiting(reason, message, snapshot, excluding);
}

void LivePrintHistoryBridge::cancelRecordIDs(const QStringList &keys, const QString &message,
                                             const LivePrintHistorySnapshot &snapshot)
{
    m_controller.cancelRecordIDs(keys, message, snapshot);
}
