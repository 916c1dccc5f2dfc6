#pragma once

// What the live session needs of its neighbours: the page and the signed-in account, the capture
// core, the decision engine with the print pipeline, the print history and the clock. The
// adapters in live/wiring put the real parts behind them; tests may use doubles.

#include "LiveSessionCaptureTypes.h"
#include "api/APIClient.h"
#include "core/CancellationToken.h"
#include "live/LivePrintModeLogic.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QUuid>

// The signed-in account with the page's rooms and print configuration: what the live session and
// the page's runtime both need of the page and its shell.
class LiveSessionShell {
public:
    virtual ~LiveSessionShell() = default;

    // The signed-in account.
    virtual QString currentUserId() const = 0;
    virtual QString token() const = 0;
    virtual qint64 accountRevision() const = 0;
    // A client with the token of this moment.
    virtual APIClient makeAPIClient() const = 0;
    virtual void registerLogoutPreparation(const QUuid &id, std::function<QCoro::Task<>()> handler) = 0;
    virtual void removeLogoutPreparation(const QUuid &id) = 0;

    // A toast of the kind the text calls for (none when it calls for none).
    virtual void showToast(const QString &text) = 0;

    // The page's rooms.
    virtual QList<RoomListItem> rooms() const = 0;
    virtual void setRooms(const QList<RoomListItem> &rooms) = 0;
    virtual std::optional<RoomListItem> selectedRoom() const = 0;
    virtual void setSelectedRoom(const std::optional<RoomListItem> &room) = 0;
    virtual void setHasLoaded(bool loaded) = 0;
    virtual void setDeferredRoomSelectionId(const QString &roomId) = 0;
    virtual void applyDeferredRoomSelectionIfPossible() = 0;
    virtual void updateAppUpdateBusinessGate() = 0;
    // Closes the add-room sheet and ends a running add.
    virtual void dismissAddRoom() = 0;
    // New room list and room configuration load generations: running loads drop their results.
    virtual void renewLoadGenerations() = 0;

    // The room's print configuration and preferences.
    virtual bool isLoadingRoomTemplate() const = 0;
    virtual QString roomPrintConfigLoadError() const = 0;
    virtual void loadPrintPreferences(const QString &roomId) = 0;
    // True when the configuration is loaded and a tag template is bound.
    virtual QCoro::Task<bool> loadRoomPrintConfig(QString roomId) = 0;
    virtual void flashCurrentTagTemplateCard() = 0;
};

// The page itself: whether it shows, its error text and its print mode.
class LiveSessionPage : public LiveSessionShell {
public:
    virtual bool isPageActive() const = 0;
    virtual void setErrorText(const QString &text) = 0;
    virtual LivePrintMode printMode() const = 0;
};

class LiveCaptureCoordinator {
public:
    virtual ~LiveCaptureCoordinator() = default;
    // Resolves the platform room and confirms the broadcast; `onBroadcastConfirmed` runs once on success.
    virtual QCoro::Task<CommentPreparedSession> prepare(RoomListItem room,
                                                              std::function<void()> onBroadcastConfirmed) = 0;
    // Connects and waits until the connection is validated; events reach `onEvent` meanwhile.
    // Cancelling `cancellation` ends the wait with CancellationError and cancels the connection.
    virtual QCoro::Task<std::shared_ptr<CommentConnection>>
    connectValidated(CommentPreparedSession preparedSession, double timeoutSeconds,
                     CommentEventHandler onEvent, CancellationToken cancellation) = 0;
};

// The decision engine and the print pipeline behind it.
class LiveSessionEngine {
public:
    virtual ~LiveSessionEngine() = default;
    // Stamps, lists and hands a comment of a running automatic live to the automatic road.
    virtual void intakeComment(LiveComment comment) = 0;
    // A printable amount, or a pure-number bid in bid mode.
    virtual bool isHistoryEligible(const LiveComment &comment) const = 0;
    // Stops the inbox drain and empties the candidate inbox, cancelling its records.
    virtual void resetCandidateTracking() = 0;
    virtual void clearBidRound() = 0;
    // Empties the fan-badge priority queue; the ids it held.
    virtual QStringList removeAllLightPriority() = 0;
    // Ends the nine-grid round, forgets recent prints and lifts a storage pause.
    virtual void resetRounds() = 0;
    virtual void clearPendingAutoPrints() = 0;
    // Queued prints, comments being printed and the queue counter.
    virtual void clearPrintWork() = 0;
    virtual QSet<QString> printingCommentIds() const = 0;
    virtual bool autoStoragePaused() const = 0;
    // Retries both candidate stores; on success lifts the pause and resumes draining.
    virtual bool retryStorageAndResume() = 0;
    // The pipeline moves to a new recovery session and its queue drops the unsent jobs.
    virtual QCoro::Task<> cancelPendingPrints() = 0;
};

// The page's print history; every write carries the page's current settings snapshot.
class LiveSessionHistory {
public:
    virtual ~LiveSessionHistory() = default;
    virtual void configure(const QString &account) = 0;
    virtual void cancelWaiting(const QString &batch, const QString &message, const QSet<QString> &excluding) = 0;
    virtual void markWaiting(const QString &reason, const QString &message, const QSet<QString> &excluding) = 0;
    virtual void endSession(const QString &batch) = 0;
    virtual void cancelRecordIDs(const QStringList &ids, const QString &message) = 0;
};

class LiveSessionClock {
public:
    virtual ~LiveSessionClock() = default;
    virtual QDateTime now() const = 0;
    // False when `token` was cancelled before the time was up.
    virtual QCoro::Task<bool> sleep(qint64 milliseconds, CancellationToken token) = 0;
};

class LiveSessionSystemClock : public LiveSessionClock {
public:
    QDateTime now() const override;
    QCoro::Task<bool> sleep(qint64 milliseconds, CancellationToken token) override;
};

// The neighbours one live session works with.
struct LiveSessionPorts {
    LiveSessionPage &page;
    LiveCaptureCoordinator &capture;
    LiveSessionEngine &engine;
    LiveSessionHistory &history;
    LiveSessionClock &clock;
};
