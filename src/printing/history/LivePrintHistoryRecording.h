#pragma once

// What the live room's decision engine records of every comment's print: records opened with
// their first form, state changes, print stages, relations between accepted records, bulk marks
// and the labels that may exist. The history controller implements it; tests use a double.

#include "LivePrintHistoryModels.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class LivePrintHistoryRecording {
public:
    using Recorder = std::function<void(LivePrintHistoryState state, const QString &reason, const QString &message,
                                        const std::optional<QString> &errorType)>;
    using StageObserver = std::function<void(const QString &stage)>;

    virtual ~LivePrintHistoryRecording() = default;

    virtual QString account() const = 0;
    virtual QString runID() const = 0;
    virtual void configure(const QString &account) = 0;
    // The session a record of the batch's running live belongs to.
    virtual QString sessionID(const QString &batch) const = 0;
    // A seed exists under the history key in this run.
    virtual bool contains(const QString &historyKey) const = 0;
    // The record whose state the comment's row shows.
    virtual std::optional<QString> visibleRecordID(const QString &commentId) const = 0;
    // Stores the seed, the comment id and the attempt id of the key and marks its session active;
    // `forgetLatestEvent` drops the key's last event (a new manual click).
    virtual void openRecord(const QString &historyKey, const QString &commentId, const LivePrintHistoryRecord &seed,
                            const std::optional<QString> &attemptID, bool forgetLatestEvent = false) = 0;
    virtual void setAttemptID(const QString &historyKey, const std::optional<QString> &attemptID) = 0;
    // The state the row of a comment shows, when it has one.
    virtual std::optional<LivePrintHistoryState> visibleState(const QString &commentId) const = 0;
    // Marks a row sent without writing the stored history ("此条弹幕此前已发送。").
    virtual void markRowSentBefore(const QString &commentId, const QString &message,
                                   const LivePrintHistorySnapshot &snapshot) = 0;
    virtual void transition(const QString &id, LivePrintHistoryState state, const QString &reason,
                            const QString &message, const LivePrintHistorySnapshot &snapshot,
                            std::optional<HistoryTime> deadline = std::nullopt,
                            std::optional<QString> related = std::nullopt,
                            std::optional<QString> errorType = std::nullopt, bool manual = false) = 0;
    virtual Recorder recorder(const QString &commentId, const LivePrintHistorySnapshot &snapshot) = 0;
    virtual StageObserver transportObserver(const QString &commentId, const LivePrintHistorySnapshot &snapshot) = 0;
    virtual QString recordID(const QString &commentId) const = 0;
    virtual void noteAccepted(const QString &commentId, const QString &user, const QString &amount,
                              const QString &normalized) = 0;
    virtual std::optional<QString> related(const QString &key, std::optional<qint64> seconds = std::nullopt) const = 0;
    virtual void markWaiting(const QString &reason, const QString &message, const LivePrintHistorySnapshot &snapshot,
                             const QSet<QString> &excluding = {}) = 0;
    virtual void cancelRecordIDs(const QStringList &keys, const QString &message,
                                 const LivePrintHistorySnapshot &snapshot) = 0;
    // The keys of comments of one sorting batch whose label may exist, kept with the history so a
    // restart knows them; the flag says a manual print made the label.
    virtual void rememberLabels(const QString &batch, const QStringList &keys, bool manual) = 0;
    virtual void forgetLabels(const QString &batch, const QStringList &keys) = 0;
    // One page of the batch's stored keys, newest first, from `after` (the last page's `next`;
    // none for the first) on. None when the history cannot be read now.
    virtual QCoro::Task<std::optional<LivePrintStoredLabelPage>> storedLabels(QString batch,
                                                                              std::optional<qint64> after) = 0;
    // Whether a label may exist under any of `keys`, and which print made it; `unreadable` when
    // the history cannot say now.
    virtual QCoro::Task<LivePrintStoredLabel> storedLabel(QString batch, QStringList keys) = 0;
    // Records cannot be written for now: what is recorded meanwhile may never reach the disk if
    // the application ends before they can.
    virtual bool writesStalled() const { return false; }
};
