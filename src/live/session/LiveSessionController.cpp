/*
 * Drives a live through coroutines that share one LiveRoomState. startLive refreshes the room,
 * prepares the capture, opens the live record and only then connects. If anything fails after the
 * record exists, the record is finished again. Finishing, logging out and leaving the page follow
 * one pattern: closeSocket stops the capture, finishLiveOutcome ends the record, and the result
 * decides whether the live's state is cleared or kept for another try. isStarting and
 * isFinishingTerminal keep these operations apart, while a fresh liveOperationGeneration makes a
 * running start stale. Incoming comments pass through handleChat to the engine or to the plain
 * list.
 */
#include "LiveSessionController.h"

#include "LiveCommentBuilder.h"
#include "LiveSessionSupport.h"
#include "api/APIError.h"
#include "api/UserFacingErrorMapper.h"
#include "core/AppCancellation.h"
#include "core/CoroutineLambda.h"
#include "core/FlexibleValues.h"

#include <QCoro/QCoroTimer>

#include <algorithm>

using namespace LiveSessionSupport;

namespace {
using S = LiveRoomState;

// References rather than copies, so nothing is read from the shared strings while static objects
// are still being constructed.
const QString &tNotConnected = notConnectedText;
const QString &tConnecting = connectingText;
const QString &tRecordToFinish = recordToFinishText;
const QString &tOperationFailed = operationFailedText;
const QString &mQueueChanged = queueChangedMessage;

// Start.
const QString tBusy = QStringLiteral("正在校验或结束直播，请稍候");
const QString tMissingRoomId = QStringLiteral("缺少直播间 ID");
const QString tMissingUser = QStringLiteral("缺少用户信息，请重新登录");
const QString tOtherRoomLive = QStringLiteral("请先结束当前直播，再开始其他直播间");
const QString tConfigLoading = QStringLiteral("直播间配置正在加载，请稍候");
const QString tRoomGone = QStringLiteral("后台直播间不存在，请刷新后重试");
const QString tNoTagTemplate = QStringLiteral("请先设置标签模板");
const QString tNotValidated = QStringLiteral("平台弹幕连接未通过开播校验");
// Ends in a colon because the reason of the failed finish is appended; tFinishFailed and
// tDisappearFinishFailed are built the same way.
const QString tFinishAfterFailureFailed = QStringLiteral("连接失败，且后台直播记录未能自动结束；请点击“结束直播”重试：");

// Finish and teardown.
const QString tFinished = QStringLiteral("直播已结束");
const QString tFinishFailed = QStringLiteral("结束直播失败，请重试：");
const QString tDisappearFinishFailed = QStringLiteral("退出直播页时结束直播失败，请重新进入后重试：");
const QString rConnectionPaused = QStringLiteral("connection_paused");
const QString mConnectionPaused = QStringLiteral("直播连接暂不可用，任务正在等待恢复。");
const QString mSessionEnded = QStringLiteral("该场次或批次已结束，尚未发送的任务已取消。");


// The live's room as the capture prepared it, under the id the live was started for.
RoomListItem liveRoomOf(RoomListItem prepared, const QString &roomId)
{
    prepared.id = roomId;
    return prepared;
}
} // namespace

const QString LiveSessionController::startFailedFallback = QStringLiteral("弹幕连接失败，请稍后重试");
const QString LiveSessionController::incompleteRecordMessage = QStringLiteral("后台未返回完整的直播记录和理货批次信息");
const QString LiveSessionController::logoutWaitExpiredMessage = QStringLiteral("直播仍在开始或结束中，请稍后再退出登录");

// The initialisers rely on the declaration order in the class: m_state and m_ports come first, and
// m_commenters precedes m_connection, which receives it.
LiveSessionController::LiveSessionController(LiveRoomState &state, Ports ports, QObject *parent)
    : QObject(parent), m_state(state), m_ports(ports), m_commenters(state, ports.page, ports.engine),
      m_connection(state, ports, *this, m_commenters)
{
}

// The id comes from `roomId`, not from `room.id`: startLive passes the room as the capture
// prepared it, and the record must belong to the room the live was started for.
StartLiveRequest LiveSessionController::makeStartLiveRequest(const QString &userId, const RoomListItem &room,
                                                             const QString &roomId, const LiveStartContext &context)
{
    StartLiveRequest request;
    request.userId = userId;
    request.userRoomId = roomId;
    request.liveTitle = room.displayName();
    request.context = context;
    return request;
}

void LiveSessionController::setStatus(LiveSocketStatus socketStatus, const QString &text)
{
    // The qualification is needed: inside the class the member name hides the namespace function,
    // and an unqualified call would not find it.
    LiveSessionSupport::setStatus(m_state, socketStatus, text);
}

// ============================================================================ start

QCoro::Task<> LiveSessionController::startLive(RoomListItem room, std::optional<LiveStartContext> context)
{
    // The refusals below run before the first wait and leave the live's own state untouched, so a
    // refused start has nothing to undo.
    LiveRoomState &s = m_state;
    LiveSessionPage &page = m_ports.page;
    // The refused room is remembered as the deferred selection; the operation now running applies
    // it when it ends.
    if (s.isStarting || s.isFinishingTerminal) {
        page.setDeferredRoomSelectionId(room.id.value_or(QString()));
        toast(tBusy);
        co_return;
    }
    if (!room.id) {
        page.setErrorText(tMissingRoomId);
        co_return;
    }
    const QString roomId = *room.id;
    if (page.currentUserId().isEmpty()) {
        page.setErrorText(tMissingUser);
        co_return;
    }
    // Only a different room is refused. With room "7" active, a start for "9" stops here, while
    // another start for "7" goes on.
    if (!s.activeRoomId().isEmpty() && s.activeRoomId() != roomId) {
        toast(tOtherRoomLive);
        co_return;
    }
    if (page.isLoadingRoomTemplate()) {
        toast(tConfigLoading);
        co_return;
    }

    const LiveStartContext startContext = context ? *context : LiveStartContext::make();
    // This id marks the start. A finish, logout, account change or page leave replaces
    // liveOperationGeneration, and the comparisons after the waits below then show that this start
    // is stale.
    const QUuid operation = QUuid::createUuid();
    s.liveOperationGeneration = operation;
    s.isStarting = true;
    const bool capturePlatform = hasCapturePlatform(room);
    if (capturePlatform)
        s.platformBroadcastStatus.reset();
    // Shared with the confirmation callback, which may run after this start has ended.
    auto confirmed = std::make_shared<bool>(false);
    // A failure while the capture prepares the room (a missing browser) is the connection's.
    bool preparingCapture = false;
    page.setErrorText(QString());
    s.notifyChanged();
    // One service for the whole start, so its later requests, including the finish that
    // compensates a failure, use the account that was signed in here.
    const LiveRoomsService service(page.makeAPIClient());
    // The controller may be destroyed during any wait, so `self` is tested after each one before a
    // member or the state is touched.
    QPointer<LiveSessionController> self(this);

    // ---- before the live record exists: failures take the common ending ----
    CommentPreparedSession prepared;
    RoomListItem serverRoom;
    LiveRecordResponse answer;
    try {
        auto roomsTask = service.queryRoomsByUserId(page.currentUserId());
        const QList<RoomListItem> rooms = co_await std::move(roomsTask);
        if (!self)
            co_return;
        checkGeneration(s, operation);
        const auto found = std::find_if(rooms.begin(), rooms.end(),
                                         [&](const RoomListItem &r) { return r.id && *r.id == roomId; });
        if (found == rooms.end())
            throw APIError::business(std::nullopt, tRoomGone);
        // Kept as the server returned it; the avatar step at the end needs it beside the room the
        // capture prepared.
        serverRoom = *found;
        page.setRooms(rooms);
        page.setSelectedRoom(serverRoom);

        page.loadPrintPreferences(roomId);
        auto configTask = page.loadRoomPrintConfig(roomId);
        const bool loaded = co_await std::move(configTask);
        if (!self)
            co_return;
        checkGeneration(s, operation);
        // False with an empty load error means the configuration arrived but no tag template is
        // bound, so the user is pointed to the template card. In both cases the start ends here
        // without endFailedStart, as no capture or record exists yet.
        if (!loaded) {
            if (page.roomPrintConfigLoadError().isEmpty()) {
                toast(tNoTagTemplate);
                page.flashCurrentTagTemplateCard();
            }
            s.isStarting = false;
            s.notifyChanged();
            page.applyDeferredRoomSelectionIfPossible();
            co_return;
        }

        // May run late or after the controller is gone, so it checks `self` first and then the
        // generation. It writes through the shared `confirmed` flag because the locals of this
        // coroutine may no longer exist.
        auto onConfirmed = [self, operation, capturePlatform, confirmed]() {
            if (!self || self->m_state.liveOperationGeneration != operation || !capturePlatform)
                return;
            LiveRoomState &state = self->m_state;
            state.platformBroadcastStatus = PlatformBroadcastStatus::living;
            *confirmed = true;
            self->setStatus(LiveSocketStatus::Connecting, tConnecting);
            state.notifyChanged();
        };
        // True only while prepare is running. It is lowered before the generation check, so a
        // start that became stale is not reported as a capture failure.
        preparingCapture = true;
        auto prepareTask = m_ports.capture.prepare(serverRoom, onConfirmed);
        prepared = co_await std::move(prepareTask);
        if (!self)
            co_return;
        preparingCapture = false;
        checkGeneration(s, operation);
        // A prepare that returned without calling the callback still counts as a confirmed
        // broadcast, so a later failure does not go on to update the platform status.
        if (capturePlatform && !*confirmed) {
            s.platformBroadcastStatus = PlatformBroadcastStatus::living;
            *confirmed = true;
        }
        // Cleared only once the capture is ready, so a start that fails earlier leaves the
        // previous comments on screen. The seen ids go too, otherwise they would still filter the
        // new live's messages.
        s.comments.clear();
        s.pendingComments.clear();
        s.seenMessageIds.clear();
        m_commenters.resetLiveCommentContextTracking();
        page.setSelectedRoom(prepared.room);
        QList<RoomListItem> listed = page.rooms();
        // `listed` is a copy, so the changed entry has to be handed back with setRooms. If no
        // entry has the id, the page's list stays as it is.
        for (RoomListItem &item : listed) {
            if (item.id == room.id) {
                item = prepared.room;
                page.setRooms(listed);
                break;
            }
        }
        // Loaded a second time because the prepared room may carry another id than `roomId`, which
        // is only the fallback.
        page.loadPrintPreferences(prepared.room.id.value_or(roomId));
        s.notifyChanged();

        const StartLiveRequest request =
            makeStartLiveRequest(page.currentUserId(), prepared.room, roomId, startContext);
        auto startTask = service.startLive(request);
        answer = co_await std::move(startTask);
        if (!self)
            co_return;
        // Compared by hand instead of with checkGeneration, because a record just opened must be
        // finished before this start is abandoned.
        if (s.liveOperationGeneration != operation) {
            // The service may have opened a record for this stale start: end it quietly.
            const QString createdId = answer.resolvedLiveRecordId();
            if (!createdId.isEmpty())
                finishInBackground(service, createdId);
            throw CancellationError();
        }
        // Without a record id there is nothing to finish, so this is still thrown into the common
        // ending.
        if (answer.resolvedLiveRecordId().isEmpty())
            throw CommentError(incompleteRecordMessage);
    } catch (...) {
        endFailedStart(std::current_exception(), capturePlatform, *confirmed, preparingCapture);
        co_return;
    }

    // ---- the live record exists: a failure finishes it again ----
    const QString recordId = answer.resolvedLiveRecordId();
    const QString batchId = answer.resolvedSortBatchId();
    // Failures are carried in a variable from here on: ending the record needs co_await, which C++
    // does not allow inside a catch handler.
    std::exception_ptr failure;
    bool connectionSteps = true;
    // A record without a batch cannot be used but does exist, so it skips connecting and still
    // goes through the finish below. No socket was opened for it, hence the flag that leaves out
    // the socket steps.
    if (batchId.isEmpty()) {
        failure = std::make_exception_ptr(CommentError(incompleteRecordMessage));
        connectionSteps = false;
    } else {
        // Written before connecting, because events can arrive while the connection is still being
        // validated and handleChat reads the record and batch ids from the state.
        s.liveRecordId = recordId;
        s.liveRoom = liveRoomOf(prepared.room, roomId);
        s.sortBatchId = batchId;
        s.activeStartContext = startContext;
        s.pendingReconnectContext.reset();
        s.notifyChanged();
        try {
            checkGeneration(s, operation);
            auto connectTask = m_connection.connectComment(prepared, false);
            const QUuid sessionId = co_await std::move(connectTask);
            if (!self)
                co_return;
            // A returned session id alone is not enough: a refresh or teardown may have replaced
            // the capture session during the wait. The start, the session and the open status must
            // all still hold.
            if (s.liveOperationGeneration != operation || s.captureSessionGeneration != sessionId
                || s.socketStatus != LiveSocketStatus::Open)
                throw CommentError(tNotValidated);
        } catch (...) {
            if (!self)
                co_return;
            failure = std::current_exception();
        }
    }

    // isStarting stays set during the avatar step, so no other start or finish can begin until
    // this one has fully ended.
    if (!failure) {
        auto avatarTask = m_connection.persistResolvedRoomAvatarIfNeeded(serverRoom, prepared.room, service);
        co_await std::move(avatarTask);
        if (!self)
            co_return;
        s.isStarting = false;
        s.notifyChanged();
        page.applyDeferredRoomSelectionIfPossible();
        co_return;
    }

    // closeSocket sets the status to idle. A terminal reason shown by the connection is saved here
    // and put back after the final close, so the user still sees why the live ended.
    std::optional<std::pair<LiveSocketStatus, QString>> savedStatus;
    if (connectionSteps) {
        if (s.preservesTerminalStatus)
            savedStatus = std::make_pair(s.socketStatus, s.roomStatusText);
        // Records no pause yet. The finish result decides about the waiting orders: success
        // cancels them, failure marks them as waiting.
        closeSocket(false, false, false);
    }
    auto finishTask = finishLiveOutcome([&service] { return service; }, recordId);
    const std::exception_ptr finishFailure = (co_await std::move(finishTask)).failure;
    if (!self)
        co_return;
    if (!finishFailure) {
        if (connectionSteps) {
            closeSocket(true, false);
            if (savedStatus) {
                s.preservesTerminalStatus = true;
                setStatus(savedStatus->first, savedStatus->second);
            }
        }
    } else {
        if (connectionSteps)
            recordConnectionPaused();
        // Stored again so that finishLive has a record to retry. The path without a batch never
        // stored them, and a teardown during the wait may have cleared them.
        s.liveRecordId = recordId;
        s.liveRoom = liveRoomOf(prepared.room, roomId);
        s.sortBatchId = batchId;
        setStatus(LiveSocketStatus::Error, tRecordToFinish);
        // Replaces the first failure: the user now has to act on the unfinished record, so the
        // message asks for that and adds the finish error.
        failure = std::make_exception_ptr(
            CommentError(tFinishAfterFailureFailed + shownText(finishFailure, tOperationFailed)));
    }
    endFailedStart(failure, capturePlatform, *confirmed, false);
}

void LiveSessionController::endFailedStart(std::exception_ptr error, bool capturePlatform, bool broadcastConfirmed,
                                           bool captureFailed)
{
    // Ends both kinds of failed start. With a live record still in the state, the socket is not
    // closed again, because that would overwrite the status asking the user to finish the record.
    // A cancellation shows no text, yet isStarting is lowered either way; otherwise each later
    // start would be refused as busy.
    LiveRoomState &s = m_state;
    if (capturePlatform && !broadcastConfirmed)
        m_connection.updatePlatformBroadcastStatus(error);
    if (const auto terminal = CommentTerminalPresentation::resolve(error)) {
        s.preservesTerminalStatus = true;
        setStatus(terminal->socketStatus, terminal->message);
    }
    if (s.liveRecordId.isEmpty() && !s.preservesTerminalStatus)
        closeSocket(false, false);
    if (!AppCancellation::isCancellation(error)) {
        const QString message = UserFacingErrorMapper::message(error, startFailedFallback);
        // The capture's reason stays on the room's card after the toast is gone (a missing
        // browser says what to install).
        if (captureFailed && !s.preservesTerminalStatus && s.liveRecordId.isEmpty())
            setStatus(LiveSocketStatus::Error, message);
        m_ports.page.setErrorText(message);
        toast(message);
    }
    s.isStarting = false;
    s.notifyChanged();
    m_ports.page.applyDeferredRoomSelectionIfPossible();
}

void LiveSessionController::finishInBackground(LiveRoomsService service, QString recordId)
{
    // The task is not awaited. Service and id are moved into the coroutine's own parameters, so
    // they outlive the start that called this.
    runBackgroundFinish(std::move(service), std::move(recordId));
}

QCoro::Task<> LiveSessionController::runBackgroundFinish(LiveRoomsService service, QString recordId)
{
    // Nothing on the page refers to this record; the service closes abandoned ones itself.
    auto finishTask = finishLiveOutcome([&service] { return service; }, recordId);
    co_await std::move(finishTask);
}

// ============================================================================ finish and teardown

void LiveSessionController::closeSocket(bool clearLiveState, bool preserveReconnectState)
{
    // Without an explicit choice, a close that keeps the live marks its orders as waiting, and one
    // that clears the live cancels them instead.
    closeSocket(clearLiveState, preserveReconnectState, !clearLiveState);
}

void LiveSessionController::recordConnectionPaused()
{
    // Comments already being printed are excluded, so an order on its way to the printer is not
    // marked as waiting.
    m_ports.history.markWaiting(rConnectionPaused, mConnectionPaused, m_ports.engine.printingCommentIds());
}

void LiveSessionController::closeSocket(bool clearLiveState, bool preserveReconnectState, bool recordPause)
{
    // Three uses: (true, …) ends the live and cancels its orders; (false, …, true) keeps the live
    // and marks its orders as waiting; (false, …, false) keeps it and leaves the orders alone
    // until the caller knows how the finish went.
    LiveRoomState &s = m_state;
    LiveSessionHistory &history = m_ports.history;
    LiveSessionEngine &engine = m_ports.engine;
    if (clearLiveState) {
        // Must come before the clearing further down, since the history calls need the batch id
        // that is emptied there.
        history.cancelWaiting(s.sortBatchId, mSessionEnded, engine.printingCommentIds());
        history.endSession(s.sortBatchId);
        const QStringList removed = engine.removeAllLightPriority();
        if (!removed.isEmpty())
            history.cancelRecordIDs(removed, mQueueChanged);
    } else if (recordPause) {
        recordConnectionPaused();
    }
    // A new id separates this teardown from the old capture session; startLive, for one, compares
    // it with the session it connected.
    s.captureSessionGeneration = QUuid::createUuid();
    // The fresh token is in place before the old one is cancelled, so a handler that runs during
    // cancel() does not find the cancelled token in the state.
    std::exchange(s.connectCancellation, CancellationToken()).cancel();
    s.isManualSocketClose = true;
    if (!preserveReconnectState) {
        if (s.reconnectTask)
            s.reconnectTask->cancel();
        s.reconnectTask.reset();
    }
    if (s.commentConnection) {
        // Reset first: a cancel that reports synchronously must not find the old connection.
        const std::shared_ptr<CommentConnection> connection = std::move(s.commentConnection);
        s.commentConnection.reset();
        connection->cancel();
    }
    s.preparedCaptureSession.reset();
    if (!preserveReconnectState)
        s.reconnectCount = 0;
    setStatus(LiveSocketStatus::Idle, tNotConnected);
    if (clearLiveState) {
        engine.clearBidRound();
        engine.resetRounds();
        s.liveRecordId.clear();
        s.liveRoom.reset();
        s.sortBatchId.clear();
        s.activeStartContext.reset();
        s.pendingReconnectContext.reset();
        s.isRefreshingSocket = false;
        m_commenters.resetLiveCommentContextTracking();
        engine.clearPrintWork();
        // Not awaited: closeSocket is synchronous, and its callers see the cleared state at once
        // while the pipeline drops its jobs.
        runCancelPendingPrints();
    }
    s.notifyChanged();
}

QCoro::Task<> LiveSessionController::runCancelPendingPrints()
{
    auto cancelTask = m_ports.engine.cancelPendingPrints();
    co_await std::move(cancelTask);
}

QCoro::Task<> LiveSessionController::finishLive()
{
    LiveRoomState &s = m_state;
    LiveSessionPage &page = m_ports.page;
    // A second press while a start or finish is running is ignored without a message; so is a
    // finish with no record.
    if (s.isStarting || s.isFinishingTerminal)
        co_return;
    const QString recordId = s.liveRecordId;
    if (recordId.isEmpty())
        co_return;
    // Results of older work are stale from here. Raising both flags blocks a new start, a second
    // finish and the finish on page leave until this one settles.
    s.liveOperationGeneration = QUuid::createUuid();
    s.isStarting = true;
    s.isFinishingTerminal = true;
    page.setErrorText(QString());
    // Waiting orders are cancelled once the live has ended; they only wait for the connection
    // if it does not end.
    closeSocket(false, false, false);
    s.platformBroadcastStatus.reset();
    s.notifyChanged();

    QPointer<LiveSessionController> self(this);
    // The client is built inside the callable, so it takes the token at the time of the call, not
    // one stored earlier.
    auto finishTask = finishLiveOutcome([&] { return LiveRoomsService(page.makeAPIClient()); }, recordId);
    const std::exception_ptr failure = (co_await std::move(finishTask)).failure;
    if (!self)
        co_return;
    if (!failure) {
        closeSocket(true, false);
        s.platformBroadcastStatus.reset();
        toast(tFinished);
    } else {
        // The record id stays in the state, so the user can press finish again; meanwhile the
        // orders wait. An empty description shows neither error text nor toast.
        recordConnectionPaused();
        if (const QString description = shownText(failure, tOperationFailed); !description.isEmpty()) {
            page.setErrorText(description);
            toast(tFinishFailed + description);
        }
    }
    s.isStarting = false;
    s.isFinishingTerminal = false;
    s.notifyChanged();
    page.applyDeferredRoomSelectionIfPossible();
}

QCoro::Task<> LiveSessionController::prepareForAccountLogout()
{
    // Throws when the live could not be ended, so the caller can tell a failed preparation from a
    // finished one. The service is created before any wait, while the token still belongs to the
    // account signing out.
    LiveRoomState &s = m_state;
    LiveSessionPage &page = m_ports.page;
    const LiveRoomsService service(page.makeAPIClient());
    s.liveOperationGeneration = QUuid::createUuid();
    page.renewLoadGenerations();
    if (s.reconnectTask)
        s.reconnectTask->cancel();
    s.reconnectTask.reset();
    // Signing out ends the live: its waiting orders wait for the connection only if it does not.
    closeSocket(false, false, false);
    s.platformBroadcastStatus.reset();
    s.notifyChanged();

    QPointer<LiveSessionController> self(this);
    // Bounded: a start or finish that never settles must not hold the logout forever.
    const QDateTime waitStarted = m_ports.clock.now();
    // The new generation makes a running start stale, and this loop waits for it to lower its
    // flags. With 25 ms steps and a limit of 30,000 ms that is at most about 1,200 looks before
    // the logout is refused.
    while (s.isStarting || s.isFinishingTerminal) {
        if (waitStarted.msecsTo(m_ports.clock.now()) >= logoutWaitLimitMs) {
            recordConnectionPaused();
            throw CommentError(logoutWaitExpiredMessage);
        }
        auto sleepTask = m_ports.clock.sleep(logoutWaitStepMs, CancellationToken::none());
        co_await std::move(sleepTask);
        if (!self)
            throw CancellationError();
    }

    // Read after the wait, not before: the operation that just settled may have stored a record id
    // or cleared it. An id of blanks alone counts as no record.
    const QString recordId = trimmedUnicode(s.liveRecordId);
    if (recordId.isEmpty()) {
        closeSocket(true, false);
        page.setRooms({});
        page.setSelectedRoom(std::nullopt);
        page.setHasLoaded(false);
        co_return;
    }
    s.isStarting = true;
    s.isFinishingTerminal = true;
    s.notifyChanged();
    auto finishTask = finishLiveOutcome([&service] { return service; }, recordId);
    const std::exception_ptr failure = (co_await std::move(finishTask)).failure;
    // Throws even if the finish succeeded, because the state can no longer be updated and a normal
    // return would look like a completed preparation.
    if (!self)
        std::rethrow_exception(failure ? failure : std::make_exception_ptr(CancellationError()));
    if (!failure) {
        // The state is cleared only if it still holds the record that was finished; another record
        // stored meanwhile is left alone.
        if (s.liveRecordId == recordId) {
            closeSocket(true, false);
            page.setRooms({});
            page.setSelectedRoom(std::nullopt);
            page.setHasLoaded(false);
        }
        s.isStarting = false;
        s.isFinishingTerminal = false;
        s.notifyChanged();
        co_return;
    }
    // Orders wait and the status names the record still to be finished. The flags are lowered
    // before the rethrow, so the user can finish by hand or sign out again.
    recordConnectionPaused();
    setStatus(LiveSocketStatus::Error, tRecordToFinish);
    s.isStarting = false;
    s.isFinishingTerminal = false;
    s.notifyChanged();
    std::rethrow_exception(failure);
}

void LiveSessionController::resetForAccountChange()
{
    m_state.liveOperationGeneration = QUuid::createUuid();
    closeSocket(true, false);
    m_state.platformBroadcastStatus.reset();
    m_state.notifyChanged();
}

void LiveSessionController::handleLiveRoomsAppear()
{
    m_ports.history.configure(m_ports.page.currentUserId());
    // The page holds the handler under logoutPreparationID until it is removed, possibly longer
    // than this controller lives, hence the guarded pointer.
    QPointer<LiveSessionController> self(this);
    m_ports.page.registerLogoutPreparation(m_state.logoutPreparationID, coroutineLambda([self]() -> QCoro::Task<> {
        if (!self)
            co_return;
        auto prepareTask = self->prepareForAccountLogout();
        co_await std::move(prepareTask);
    }));
    m_ports.page.updateAppUpdateBusinessGate();
}

void LiveSessionController::handleLiveRoomsDisappear()
{
    LiveRoomState &s = m_state;
    LiveSessionPage &page = m_ports.page;
    page.removeLogoutPreparation(s.logoutPreparationID);
    // Everything the finish needs is read before closeSocket, which empties the record id when
    // nobody is signed in. A finish already running is left to complete, so the record is not
    // finished twice from here.
    const QString recordId = s.liveRecordId;
    const bool signedIn = !page.token().isEmpty();
    const bool finishNeeded = signedIn && !recordId.isEmpty() && !s.isFinishingTerminal;
    // Built now, while the token is still this account's.
    std::optional<LiveRoomsService> service;
    if (finishNeeded)
        service.emplace(page.makeAPIClient());
    s.liveOperationGeneration = QUuid::createUuid();
    page.dismissAddRoom();
    // Signed out, the live is cleared at once, as no request could end it. Signed in, it is kept
    // with its orders waiting until runDisappearFinish knows the result.
    closeSocket(!signedIn, false);
    s.platformBroadcastStatus.reset();
    if (finishNeeded) {
        // Set before the call because the coroutine starts running at once and lowers the flag
        // itself at its end. The deadline also starts now: if the finish takes 3 s of the 8 s, 5 s
        // remain for the prints.
        s.isFinishingTerminal = true;
        runDisappearFinish(*service, recordId, QDeadlineTimer(leavePrintsWaitLimitMs));
    }
    s.notifyChanged();
    page.updateAppUpdateBusinessGate();
}

QCoro::Task<> LiveSessionController::runDisappearFinish(LiveRoomsService service, QString recordId,
                                                        QDeadlineTimer printsDeadline)
{
    QPointer<LiveSessionController> self(this);
    auto finishTask = finishLiveOutcome([&service] { return service; }, recordId);
    const std::exception_ptr failure = (co_await std::move(finishTask)).failure;
    if (!self)
        co_return;
    // Orders already on their way to the printer finish first: ending the live below stops them,
    // and the quit that follows would cut them off with their labels half made.
    auto settling = printsSettled(printsDeadline);
    co_await std::move(settling);
    if (!self)
        co_return;
    LiveRoomState &s = m_state;
    // Touches the live only if it is still the one that was left. After a failure the record id
    // stays, so the finish can be tried again on return.
    if (s.liveRecordId == recordId) {
        if (!failure)
            closeSocket(true, false);
        else
            m_ports.page.setErrorText(tDisappearFinishFailed + shownText(failure, tOperationFailed));
    }
    s.isFinishingTerminal = false;
    s.notifyChanged();
    m_ports.page.updateAppUpdateBusinessGate();
}

QCoro::Task<> LiveSessionController::printsSettled(QDeadlineTimer deadline)
{
    QPointer<LiveSessionController> self(this);
    // Looked at in short steps, as the wait for the finish is: the engine tells its changes many
    // times in one step, which a one-shot wait on its signal does not survive.
    while (self && !m_ports.engine.printingCommentIds().isEmpty() && !deadline.hasExpired()) {
        // The last step is cut to the time left: with 10 ms remaining it sleeps 10 ms, not 25.
        auto step = QCoro::sleepFor(std::chrono::milliseconds(std::min<qint64>(logoutWaitStepMs, deadline.remainingTime())));
        co_await std::move(step);
    }
}

// ============================================================================ comment intake

void LiveSessionController::handleChat(const CommentEvent &event)
{
    LiveRoomState &s = m_state;
    LiveSessionPage &page = m_ports.page;
    const LiveCommentBuilder builder(page.currentUserId(), s.sortBatchId, m_ports.clock.now());
    // An event the builder makes no comment of is dropped here, before any state changes.
    std::optional<LiveComment> built = builder.build(event);
    if (!built)
        return;
    LiveComment comment = std::move(*built);
    const bool automatic = page.printMode() == LivePrintMode::Automatic;
    if (automatic && m_ports.engine.isHistoryEligible(comment))
        comment.printHistoryEligible = true;
    // The first comment with a message id passes and a repeat of that id is dropped. Comments
    // without an id skip this check, since they could not be told apart and would block each
    // other.
    if (!comment.messageId.isEmpty() && !s.seenMessageIds.insert(comment.messageId))
        return;
    // The page says whether it shows; the engine's intake reads it from the state.
    s.pageActive = page.isPageActive();
    // Automatic mode alone is not enough: without a live record the comment is only listed, like
    // in the other modes. The early return keeps it from being listed twice.
    if (automatic && !s.liveRecordId.isEmpty()) {
        // The engine lists the comment and takes it on the automatic road.
        m_ports.engine.intakeComment(comment);
        s.notifyChanged();
        return;
    }
    s.appendCommentForCurrentVisibility(comment);
    s.notifyChanged();
    // Runs on its own after the comment is listed, so a slow lookup does not hold back the intake.
    discardContextLookup(comment.id, comment.roomId, comment.danmuUserId);
}

QCoro::Task<> LiveSessionController::discardContextLookup(QString commentId, QString roomId, QString userId)
{
    // The returned context is ignored here. The ids are taken by value because the comment they
    // came from is gone once handleChat returns.
    auto lookupTask = m_commenters.refreshLiveCommentUserContext(commentId, roomId, userId, std::nullopt);
    co_await std::move(lookupTask);
}

void LiveSessionController::flushPendingComments()
{
    m_state.flushPendingComments();
    m_state.notifyChanged();
}
