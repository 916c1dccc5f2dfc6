#pragma once

#include "LivePrintHistoryModels.h"
#include "LivePrintHistoryRecording.h"
#include "LivePrintHistoryStore.h"
#include "LivePrintProgressWatchdog.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

// What the controller needs of the print history window; the view layer supplies it.
class LivePrintHistoryWindowHost {
public:
    virtual ~LivePrintHistoryWindowHost() = default;
    // Installs a new view filtered to `session` (empty: every session) that selects
    // `initialSelection` with its first load, and brings the window to the front.
    virtual void present(const QString &session, const std::optional<QString> &initialSelection) = 0;
    virtual bool isVisible() const = 0;
    virtual void close() = 0;
};

// The one object through which the live room reports what happens to every comment's print:
// decisions and print stages go to the per-account store; the state each comment row shows is
// kept here. UI thread only, except the closure of `transportObserver`.
class LivePrintHistoryController : public QObject, public LivePrintHistoryRecording {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(bool storageFailed READ storageFailed NOTIFY storageFailedChanged)
    Q_PROPERTY(bool writesStalled READ writesStalled NOTIFY storageNoticeChanged)
    Q_PROPERTY(QString account READ account NOTIFY accountChanged)
public:
    using WindowFactory = std::function<std::unique_ptr<LivePrintHistoryWindowHost>(LivePrintHistoryController &)>;

    static constexpr int watchdogIntervalMs = 15000;
    static constexpr int changeThrottleMs = 1000;
    static constexpr int settledKept = 400;
    static constexpr int seedLimit = 1200;
    static constexpr int seedTarget = 1000;
    static constexpr double trimIntervalSeconds = 2.0;
    static constexpr int relationLimit = 4000;
    static constexpr int relationTarget = 3500;

    explicit LivePrintHistoryController(LivePrintHistoryStore &store = LivePrintHistoryStore::shared(),
                                        QObject *parent = nullptr);
    ~LivePrintHistoryController() override;

    // Observable state.
    const QHash<QString, LivePrintHistoryEvent> &states() const { return m_states; }
    int revision() const { return m_revision; }
    bool storageFailed() const { return m_storageFailed; }
    // Records cannot be written for now: every print request waits for its record, so printing is
    // paused until storage answers again.
    bool writesStalled() const override { return m_writesStalled; }
    // While writes stall, not even their mark could be written: a crash now would go unreported.
    bool stallUnmarked() const { return m_stallUnmarked; }
    // While writes stall, the database file is refused as a link: only removing it resumes printing.
    bool databaseLinked() const { return m_databaseLinked; }
    // The intake journal could not be written lately (a full disk): orders taken in now may go
    // unnamed after a crash until it can.
    bool journalFailing() const { return m_journalFailing; }
    // ...because the disk is full and even the room the journal keeps ahead is used up.
    bool journalRoomUsedUp() const { return m_journalRoomUsedUp; }
    // Why the journal cannot be written (none while it writes): a full disk, a folder that cannot
    // be written (read-only, no permission), or another failure.
    LivePrintHistoryStore::JournalFailure journalFailure() const { return m_journalFailure; }
    // The account's last run ended while its records could not be written (until the merchant saw
    // the history window's notice).
    std::optional<LivePrintHistoryStore::StalledRuns> stalledRuns() const { return m_stalledRuns; }
    // The account's history could not be opened because the disk is full: what ended runs left,
    // read without writing.
    std::optional<LivePrintHistoryStore::Interruption> fullDisk() const { return m_fullDisk; }
    QString account() const override { return m_account; }
    QString runID() const override { return m_runID; }
    LivePrintHistoryStore &store() const { return m_store; }

    // Records one state change of a record: `id` is a comment id (its manual record when
    // `manual`), or a whole history key with `manual` false.
    void transition(const QString &id, LivePrintHistoryState state, const QString &reason, const QString &message,
                    const LivePrintHistorySnapshot &snapshot, std::optional<HistoryTime> deadline = std::nullopt,
                    std::optional<QString> related = std::nullopt, std::optional<QString> errorType = std::nullopt,
                    bool manual = false) override;
    // Outcomes of one print attempt; a late outcome is still written under its own record.
    Recorder recorder(const QString &commentId, const LivePrintHistorySnapshot &snapshot) override;
    // The pipeline's stage callback, callable from any thread; empty when the record is not open.
    StageObserver transportObserver(const QString &commentId, const LivePrintHistorySnapshot &snapshot) override;
    QString recordID(const QString &commentId) const override;
    std::optional<LivePrintHistoryState> visibleState(const QString &commentId) const override;
    // For a comment row in QML: {"state": raw state, "message": text} of the visible event, or
    // an empty map when the comment has none.
    Q_INVOKABLE QVariantMap rowState(const QString &commentId) const;
    // showHistory with empty texts standing for "none".
    Q_INVOKABLE void openHistory(const QString &commentId, const QString &currentBatch);
    bool contains(const QString &historyKey) const override { return m_seeds.contains(historyKey); }
    void configure(const QString &account) override;
    void endSession(const QString &batch);
    void endAllSessions();
    void showHistory(const std::optional<QString> &selectedMessage, const std::optional<QString> &currentBatch);

    // Opening a record (the comment's history bookkeeping): writes the seed, the comment id and
    // the attempt id of the key and marks its session active. `forgetLatestEvent` drops the key's
    // last event, so a new manual click's first event is not taken for a repeat of the previous one.
    void openRecord(const QString &historyKey, const QString &commentId, const LivePrintHistoryRecord &seed,
                    const std::optional<QString> &attemptID, bool forgetLatestEvent = false) override;
    // The record whose state the comment's row shows, when there is one.
    std::optional<QString> visibleRecordID(const QString &commentId) const override;
    // Shows the comment's row as sent without writing the stored history (a comment printed
    // before its record was opened).
    void markRowSentBefore(const QString &commentId, const QString &message,
                           const LivePrintHistorySnapshot &snapshot) override;
    void setAttemptID(const QString &historyKey, const std::optional<QString> &attemptID) override;
    std::optional<LivePrintHistoryRecord> seed(const QString &historyKey) const;
    std::optional<LivePrintHistoryEvent> latestEvent(const QString &historyKey) const;
    // token(runID + ":" + batch), with the number of its sessions ended before when there are any,
    // and token(runID + ":" + comment id).
    QString sessionID(const QString &batch) const override;
    QString automaticRecordID(const QString &commentId) const;

    // Accepted-record relations.
    void noteAccepted(const QString &commentId, const QString &user, const QString &amount,
                      const QString &normalized) override;
    std::optional<QString> related(const QString &key, std::optional<qint64> seconds = std::nullopt) const override;
    // Bulk marks.
    void cancelWaiting(const QString &batch, const QString &message, const LivePrintHistorySnapshot &snapshot,
                       const QSet<QString> &excluding = {});
    void markWaiting(const QString &reason, const QString &message, const LivePrintHistorySnapshot &snapshot,
                     const QSet<QString> &excluding = {}) override;
    void cancelRecordIDs(const QStringList &keys, const QString &message,
                         const LivePrintHistorySnapshot &snapshot) override;

    // Labels that may exist, per sorting batch; see LivePrintHistoryStore::rememberLabels.
    void rememberLabels(const QString &batch, const QStringList &keys, bool manual) override;
    void forgetLabels(const QString &batch, const QStringList &keys) override;
    QCoro::Task<std::optional<LivePrintStoredLabelPage>> storedLabels(QString batch,
                                                                      std::optional<qint64> after) override;
    QCoro::Task<LivePrintStoredLabel> storedLabel(QString batch, QStringList keys) override;

    // The window comes from the view layer.
    void setWindowFactory(WindowFactory factory) { m_windowFactory = std::move(factory); }
    LivePrintHistoryWindowHost *window() const { return m_window.get(); }
    bool isWindowVisible() const { return m_window && m_window->isVisible(); }

    // The watchdog poll (the 15 s timer calls it with the current time).
    void watchdogTick(HistoryTime now);
    // The merchant saw the window's notice (records that could not be saved, a run that ended
    // abruptly): it ends (while writes work).
    void acknowledgeStorageWarning();
    LivePrintProgressWatchdog &progress() { return *m_progress; }
    int seedCount() const { return int(m_seeds.size()); }
    int relationCount() const { return int(m_lastAccepted.size()); }
    void setClockForTesting(std::function<HistoryTime()> clock);

Q_SIGNALS:
    void statesChanged();
    void revisionChanged();
    void storageFailedChanged();
    void storageNoticeChanged();
    void accountChanged();

private:
    QString historyKey(const QString &commentId, bool manual) const;
    QString stateKey(const QString &historyKey) const;
    HistoryTime now() const;
    void trimCompleted();
    void discardCachedRecord(const QString &key);
    void storeChanged(const LivePrintHistoryStore::Change &change);
    void handleChange(const LivePrintHistoryStore::Change &change);
    void setStorageFailed(bool failed);
    void readStorageNotices();

    LivePrintHistoryStore &m_store;
    QHash<QString, LivePrintHistoryEvent> m_states;
    int m_revision = 0;
    bool m_storageFailed = false;
    bool m_writesStalled = false;
    bool m_stallUnmarked = false;
    bool m_databaseLinked = false;
    bool m_journalFailing = false;
    bool m_journalRoomUsedUp = false;
    LivePrintHistoryStore::JournalFailure m_journalFailure = LivePrintHistoryStore::JournalFailure::none;
    std::optional<LivePrintHistoryStore::StalledRuns> m_stalledRuns;
    std::optional<LivePrintHistoryStore::Interruption> m_fullDisk;
    QString m_account;
    QHash<QString, LivePrintHistoryRecord> m_seeds;
    QHash<QString, LivePrintHistoryEvent> m_latestEvents;
    QHash<QString, std::optional<QString>> m_attemptIDs;
    QHash<QString, QString> m_messageIDs;
    QHash<QString, QString> m_visibleRecordIDs;
    std::unique_ptr<LivePrintHistoryWindowHost> m_window;
    WindowFactory m_windowFactory;
    QHash<QString, QString> m_lastAccepted;
    QHash<QString, HistoryTime> m_acceptedAt;
    QHash<QString, HistoryTime> m_stateTouches;
    std::optional<HistoryTime> m_lastTrim;
    QSet<QString> m_activeSessions;
    // Sessions ended in this run, per batch and all at once: a later live's session is a new one.
    QHash<QString, qint64> m_endedInBatch;
    qint64 m_endedSessions = 0;
    QString m_runID;
    std::shared_ptr<LivePrintProgressWatchdog> m_progress;
    QTimer *m_watchdogTimer = nullptr;
    QTimer *m_throttle = nullptr;
    std::optional<LivePrintHistoryStore::Change> m_throttledChange;
    std::function<HistoryTime()> m_clock;
};
