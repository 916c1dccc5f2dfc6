#pragma once

// The live room page's state: the comment lists, the live session's fields, the print
// configuration and the decision engine's queues, rounds and counters. One object per page,
// shared by the engine, the live session and the print configuration, which each extend it
// with their own fields. UI thread only.

#include "live/LiveAutoPrintCandidateStore.h"
#include "live/LiveAutoPrintSubmissionGate.h"
#include "live/LiveBidRound.h"
#include "live/LiveCommentRules.h"
#include "live/LiveComment.h"
#include "live/LiveNineGridRound.h"
#include "live/LivePrintModeLogic.h"
#include "live/LiveRepeatPrintFilter.h"
#include "live/config/LiveRoomPrintConfigState.h"
#include "live/LiveSessionRecords.h"
#include "capture/CommentCaptureModels.h"
#include "core/CancellationToken.h"
#include "models/LiveModels.h"
#include "models/DashboardModels.h"
#include "models/SettingsModels.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <memory>

// The live print settings the engine reads (loaded and kept by the print preferences).
struct LivePrintSettings {
    bool onlyPrintFans = false;
    bool lightPriorityModeEnabled = false;
    int lightPriorityDelaySeconds = 3;
    bool uniqueMode = false;
    bool bidModeEnabled = false;
    int bidWaitSeconds = 5;
    bool nineGridModeEnabled = false;
    int nineGridWindowSeconds = 30;
    bool repeatFilterEnabled = false;
    bool repeatFilterSameNumberOnly = true;
    int repeatFilterSeconds = 5;
    LiveManualPrintContentMode manualPrintContentMode = LiveManualPrintContentMode::single;
    bool manualFormulaResultEnabled = false;
    bool operator==(const LivePrintSettings &) const = default;
};

class LiveRoomState : public QObject {
    Q_OBJECT
    Q_PROPERTY(LiveBidRound *bidRound READ bidRoundObject CONSTANT)
    Q_PROPERTY(LiveNineGridRound *nineGridRound READ nineGridRoundObject CONSTANT)
    Q_PROPERTY(int autoQueueCount MEMBER autoQueueCount NOTIFY engineChanged)
    Q_PROPERTY(bool autoStoragePaused MEMBER autoStoragePaused NOTIFY engineChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY sessionChanged)
public:
    static constexpr int candidateMemoryCapacity = 300;
    static constexpr int settledCommentsKept = 80;

    // `printStorageRoot`: the print data folder under which the candidate stores spill.
    explicit LiveRoomState(const QString &printStorageRoot = defaultPrintStorageRoot(), QObject *parent = nullptr,
                           int candidateCapacity = candidateMemoryCapacity);
    ~LiveRoomState() override;

    // The print data root: the configured data folder, else "Nimbrel" in the application support folder.
    static QString defaultPrintStorageRoot();
    const QString &printStorageRoot() const { return m_printStorageRoot; }

    // ---- comments (live session) ----
    QList<LiveComment> comments;
    QList<LiveComment> pendingComments;
    bool pageActive = true;

    // Applies a row update to the listed comment (visible list first); a fallback of the current
    // batch comes back into the lists only when it is now waiting, failed or unknown.
    void updateComment(const QString &id, const std::optional<LiveComment> &fallback,
                       const std::function<void(LiveComment &)> &mutate);
    static QList<LiveComment> trimCommentHistory(const QList<LiveComment> &list);
    void appendCommentForCurrentVisibility(const LiveComment &comment);
    std::optional<LiveComment> currentComment(const QString &id) const;
    // Every comment added to or changed in the lists through the members here gets the next stamp;
    // a reader that saw stamps up to N needs only the comments stamped above N.
    quint64 lastCommentStamp() const { return m_commentStamp; }

    // ---- live session ----
    // The live record, the capture connection and the commenter-context bookkeeping; the live
    // session writes them and calls notifyChanged() once per step.
    Q_PROPERTY(LiveSocket::Status socketStatus MEMBER socketStatus NOTIFY sessionChanged)
    Q_PROPERTY(QString roomStatusText MEMBER roomStatusText NOTIFY sessionChanged)
    Q_PROPERTY(QString platformBroadcastStatusText READ platformBroadcastStatusText NOTIFY sessionChanged)
    Q_PROPERTY(int reconnectCount MEMBER reconnectCount NOTIFY sessionChanged)
    Q_PROPERTY(QString liveRecordId MEMBER liveRecordId NOTIFY sessionChanged)
    Q_PROPERTY(QString activeRoomId READ activeRoomId NOTIFY sessionChanged)
    Q_PROPERTY(bool isStarting MEMBER isStarting NOTIFY sessionChanged)
    Q_PROPERTY(bool isFinishingTerminal MEMBER isFinishingTerminal NOTIFY sessionChanged)
    Q_PROPERTY(bool isRefreshingSocket MEMBER isRefreshingSocket NOTIFY sessionChanged)
public:
    static const QString notConnectedText;
    // A room was chosen and its connection not opened yet.
    static const QString selectedNotConnectedText;

    QString currentUserId;
    std::optional<RoomListItem> selectedRoom;
    QString activeLiveType;
    QString sortBatchId;
    QString liveRecordId;
    // The room the live runs in, from its start to its end. The live reads its room only here, so
    // whatever the page lists or selects meanwhile never reaches the running live.
    std::optional<RoomListItem> liveRoom;
    QString activeRoomId() const { return liveRoom ? liveRoom->id.value_or(QString()) : QString(); }
    // The room whose rules apply now: the live's own while a live runs, else the selected one.
    const std::optional<RoomListItem> &currentRoom() const { return liveRoom ? liveRoom : selectedRoom; }
    bool isStarting = false;
    bool isFinishingTerminal = false;
    QUuid liveOperationGeneration = QUuid::createUuid();
    std::optional<LiveStartContext> activeStartContext;
    std::optional<LiveStartContext> pendingReconnectContext;
    const QUuid logoutPreparationID = QUuid::createUuid();

    QUuid captureSessionGeneration = QUuid::createUuid();
    std::optional<CommentPreparedSession> preparedCaptureSession;
    std::shared_ptr<CommentConnection> commentConnection;
    // Cancelled when the connection it was made for is closed while still being validated.
    CancellationToken connectCancellation;
    LiveSocketStatus socketStatus = LiveSocketStatus::Idle;
    QString roomStatusText = notConnectedText;
    std::optional<PlatformBroadcastStatus> platformBroadcastStatus;
    bool isManualSocketClose = false;
    bool preservesTerminalStatus = false;
    // The scheduled automatic reconnect: cancelling the token ends its wait without effect.
    std::optional<CancellationToken> reconnectTask;
    int reconnectCount = 0;
    bool isRefreshingSocket = false;

    LiveSeenMessageIds seenMessageIds;
    QSet<QString> loadedLiveCommentContextCommentIds;
    QHash<QString, std::shared_ptr<LiveCommentContextLookup>> liveCommentContextLookups;
    QUuid liveCommentContextGeneration = QUuid::createUuid();

    QString errorText() const { return m_errorText; }
    void setErrorText(const QString &text);
    bool isCurrentCaptureSession(const CommentPreparedSession &session, const QUuid &generation) const;
    // The listed comment (visible list first), to change in place (it is stamped as changed);
    // null when not listed.
    LiveComment *listedComment(const QString &id);
    // The comments held back while the page was hidden join the visible list.
    void flushPendingComments();
    QString platformBroadcastStatusText() const;
    void notifyChanged()
    {
        Q_EMIT sessionChanged();
        Q_EMIT commentsChanged();
    }

    // ---- print configuration ----
    // The print mode the live works in: the merchant's choice, which the preferences write here.
    // The engine, the page and its views all read it here.
    Q_PROPERTY(LivePrint::Mode printMode READ printMode NOTIFY printModeChanged)
    // The printer the live prints to, which the printer card writes here.
    Q_PROPERTY(QString connectedPrinterName READ connectedPrinterName NOTIFY printerChanged)
public:
    LivePrintMode printMode() const { return m_printMode; }
    void setPrintMode(LivePrintMode mode);
    LivePrintSettings settings;
    // The room configuration the live prints with (rules, mappings, tag layout and size), owned
    // by the room's print configuration and referred to here, never copied. While a live runs,
    // only its own room's configuration is read: another room's never reaches it.
    void setPrintConfig(const LiveRoomPrintConfigState *config) { m_printConfig = config; }
    const LiveRoomPrintConfigState &printConfig() const;
    const LiveCommentRules &rules() const { return printConfig().rules; }
    const QString &connectedPrinterId() const { return m_connectedPrinterId; }
    const QString &connectedPrinterName() const { return m_connectedPrinterName; }
    // Writes the printer and tells the readers (printerChanged) when it changed.
    void setConnectedPrinter(const QString &id, const QString &name);

    bool isAutomatic() const { return m_printMode == LivePrintMode::Automatic; }
    // Fans-only and light priority apply to TikTok, Shopee and Facebook rooms.
    bool lightPrioritySupported() const;
    // One test for "a printer is connected", read by automatic printing, the submission and the
    // manual print alike: both the printer's id and its name are known.
    bool printerConnected() const;
    bool batchMatches(const LiveComment &comment) const;

    // ---- decision engine ----
    LiveAutoPrintCandidateStore &autoCandidateInbox() { return *m_autoCandidateInbox; }
    LiveAutoPrintCandidateStore &lightPriorityQueue() { return *m_lightPriorityQueue; }
    LiveAutoPrintSubmissionGate autoSubmissionGate;

    LiveBidRound bidRound;
    // The round length: the bid wait, at least 5 s.
    int bidRoundLength() const { return std::max(LiveBidRound::minimumLength, settings.bidWaitSeconds); }
    LiveBidRound *bidRoundObject() { return &bidRound; }

    QString lastUniqueKey;
    LiveRepeatPrintFilter repeatFilter;
    LiveNineGridRound nineGridRound;
    LiveNineGridRound *nineGridRoundObject() { return &nineGridRound; }

    bool autoStoragePaused = false;
    QSet<QString> printingCommentIds;
    // Beside printingCommentIds: when each comment being printed arrived.
    QHash<QString, QDateTime> printingArrivals;
    QSet<QString> pendingManualHistoryIDs;
    QList<PendingLivePrintRequest> pendingAutoPrints;
    int autoQueueCount = 0;

    // The candidates of both stores plus the prints under way.
    int computeAutoQueueCount();
    // When the comment of the longest-waiting of those arrived; nothing when none waits.
    std::optional<QDateTime> oldestWaitingArrival() const;

Q_SIGNALS:
    void commentsChanged();
    void sessionChanged();
    void engineChanged();
    void printModeChanged();
    void printerChanged();

private:
    void stamp(LiveComment &comment) { comment.listStamp.value = ++m_commentStamp; }

    LivePrintMode m_printMode = LivePrintMode::Manual;
    QString m_connectedPrinterId;
    QString m_connectedPrinterName;
    QString m_printStorageRoot;
    QString m_errorText;
    const LiveRoomPrintConfigState *m_printConfig = nullptr;
    quint64 m_commentStamp = 0;
    std::unique_ptr<LiveAutoPrintCandidateStore> m_autoCandidateInbox;
    std::unique_ptr<LiveAutoPrintCandidateStore> m_lightPriorityQueue;
};
