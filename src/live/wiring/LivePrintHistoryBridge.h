/*
 * Lets the decision engine record print history through an abstract interface while the page's
 * controller holds the data. Each override forwards to that one controller, so the engine and the
 * page work on the same rows. The bridge adds only the conversion of dates and seeds, and it has
 * no state besides the reference.
 */
#pragma once

// The decision engine's history bookkeeping on the page's LivePrintHistoryController.

#include "live/LiveEngineServices.h"
#include "printing/history/LivePrintHistoryController.h"

class LivePrintHistoryBridge : public LivePrintHistoryRecording {
public:
    // The controller is borrowed, not owned: it must outlive the bridge.
    explicit LivePrintHistoryBridge(LivePrintHistoryController &controller) : m_controller(controller) {}

    // Gives out the mutable controller even from a const bridge, because constness does not reach
    // through a reference member.
    LivePrintHistoryController &controller() const { return m_controller; }

    // A point in time as the history stores it; an invalid date stands for none.
    static HistoryTime historyTime(const QDateTime &time);
    // Static and free of the controller, so a record can be built without opening it. An invalid
    // arrival time becomes the current time.
    static LivePrintHistoryRecord seedRecord(const LiveHistorySeed &seed);

    QString account() const override;
    QString runID() const override;
    void configure(const QString &account) override;
    bool contains(const QString &historyKey) const override;
    std::optional<QString> visibleRecordID(const QString &commentId) const override;
    void openRecord(const QString &historyKey, const QString &commentId, const LiveHistorySeed &seed,
                    const std::optional<QString> &attemptID, bool forgetLatestEvent) override;
    void setAttemptID(const QString &historyKey, const std::optional<QString> &attemptID) override;
    // Empty when the comment has no row.
    std::optional<LivePrintHistoryState> rowState(const QString &commentId) const override;
    void markRowSentBefore(const QString &commentId, const QString &message,
                           const LivePrintHistorySnapshot &snapshot) override;
    // An invalid deadline is treated like an absent one.
    void transition(const QString &id, LivePrintHistoryState state, const QString &reason, const QString &message,
                    const LivePrintHistorySnapshot &snapshot, std::optional<QDateTime> deadline,
                    std::optional<QString> related, std::optional<QString> errorType, bool manual) override;
    Recorder recorder(const QString &commentId, const LivePrintHistorySnapshot &snapshot) override;
    StageObserver transportObserver(const QString &commentId, const LivePrintHistorySnapshot &snapshot) override;
    QString recordID(const QString &commentId) const override;
    void noteAccepted(const QString &commentId, const QString &user, const QString &amount,
                      const QString &normalized) override;
    std::optional<QString> related(const QString &key, std::optional<qint64> seconds) const override;
    void markWaiting(const QString &reason, const QString &message, const LivePrintHistorySnapshot &snapshot,
                     const QSet<QString> &excluding) override;
    void cancelRecordIDs(const QStringList &keys, const QString &message,
                         const LivePrintHistorySnapshot &snapshot) override;
    // Labels are addressed by batch and key together, here as in forgetLabels, so both calls have
    // to name the same batch to concern the same labels.
    void rememberLabels(const QString &batch, const QStringList &keys, bool manual) override
    {
        m_controller.rememberLabels(batch, keys, manual);
    }
    void forgetLabels(const QString &batch, const QStringList &keys) override { m_controller.forgetLabels(batch, keys); }
    // This is no coroutine itself: it returns the controller's task, and the caller awaits that
    // one directly.
    QCoro::Task<QHash<QString, bool>> storedLabels(QString batch) override
    {
        return m_controller.storedLabels(std::move(batch));
    }

private:
    // A reference cannot be bound anew, so a bridge stays with one controller for its whole life
    // and cannot be assigned.
    LivePrintHistoryController &m_controller;
};
