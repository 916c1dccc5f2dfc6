/*
 * Runs the comment connection as a loop over the shared LiveRoomState. refreshSocket starts
 * runRefresh, which reloads the rooms and hands the live's room to prepareAndConnectComment; that
 * registers the record through refreshPrintSession and only then opens the connection with
 * connectComment. Capture events come back through handleCommentEvent, and a drop goes through
 * scheduleReconnect and runReconnect into refreshSocket again. Two ids expose outdated work:
 * liveOperationGeneration for a whole refresh, captureSessionGeneration for one connection.
 * Coroutines that use the keeper after a wait hold a QPointer and test it before they touch the
 * state.
 */
#include "LiveConnectionKeeper.h"

#include "LiveCommenterContext.h"
#include "LiveSessionController.h"
#include "LiveSessionSupport.h"
#include "core/AppCancellation.h"
#include "core/FlexibleValues.h"

#include <QPointer>

using namespace LiveSessionSupport;

namespace {
using S = LiveRoomState;

// Connection texts.
const QString &tNotConnected = notConnectedText;
const QString &tConnecting = connectingText;
const QString &tConnectFailed = connectFailedText;
const QString &tOperationFailed = operationFailedText;
const QString &mQueueChanged = queueChangedMessage;
const QString tVerifying = QStringLiteral("正在校验直播状态");
const QString tReady = QStringLiteral("弹幕已就绪");
const QString tDisconnected = QStringLiteral("已断开");
const QString &tReconnectFailed = reconnectFailedText;
const QString tConfigFailed = QStringLiteral("配置加载失败");
const QString tLiveClosed = QStringLiteral("直播已关闭");
const QString tLoginExpired = QStringLiteral("登录信息已过期");
const QString tNotStarted = QStringLiteral("直播间未开播");

// Refresh and reconnect.
const QString tStartFirst = QStringLiteral("请先开始直播");
const QString tConnectingBusy = QStringLiteral("弹幕正在连接");
const QString tStorageStillFailing = QStringLiteral("待打印任务仍无法保存，请先检查磁盘空间");
const QString tRefreshRoomGone = QStringLiteral("直播间不存在，请刷新后重试");
const QString tNoTemplateForConnect = QStringLiteral("当前直播间未绑定标签模板，无法连接弹幕");
// Ends in a colon because runAutomaticFinish appends the failure's own text.
const QString tAutoFinishFailed = QStringLiteral("自动结束直播失败，请手动重试：");
const QString tSessionExpired = QStringLiteral("直播会话已失效，请重新开始直播");
const QString mBatchChanged = QStringLiteral("直播批次已变化，原待打印任务已取消。");

QString lowerUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

// The type behind an exception_ptr can only be seen by rethrowing it, so other exceptions are
// swallowed here and count as false. The pointer must hold an exception: rethrowing a null one is
// undefined.
bool isNotStarted(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CommentAdapterError &adapterError) {
        return adapterError.kind() == CommentAdapterError::Kind::notStarted;
    } catch (...) {
    }
    return false;
}
} // namespace

// The ports are kept by value, but state, session and commenters are references and have to
// outlive the keeper.
LiveConnectionKeeper::LiveConnectionKeeper(LiveRoomState &state, LiveSessionPorts ports, LiveSessionController &session,
                                           LiveCommenterContext &commenters, QObject *parent)
    : QObject(parent), m_state(state), m_ports(ports), m_session(session), m_commenters(commenters)
{
}

void LiveConnectionKeeper::setStatus(LiveSocketStatus socketStatus, const QString &text)
{
    // Qualified because the member of the same name hides the free helper in this scope.
    LiveSessionSupport::setStatus(m_state, socketStatus, text);
}

void LiveConnectionKeeper::toast(const QString &text) { m_ports.page.showToast(text); }

// ============================================================================ connection

QCoro::Task<QUuid> LiveConnectionKeeper::connectComment(CommentPreparedSession session,
                                                               bool preserveReconnectState)
{
    LiveRoomState &s = m_state;
    // Cleared for each new attempt. A terminal status that arrives while the connect is waiting
    // sets it again, and the failure path below then leaves that status alone.
    s.preservesTerminalStatus = false;
    // The old connection is closed before the new session and id are stored, so the values written
    // below are the ones in force when the connect starts.
    m_session.closeSocket(false, preserveReconnectState);
    const QUuid sessionId = QUuid::createUuid();
    s.captureSessionGeneration = sessionId;
    s.preparedCaptureSession = session;
    s.isManualSocketClose = false;
    setStatus(LiveSocketStatus::Connecting, tConnecting);
    s.notifyChanged();

    QPointer<LiveConnectionKeeper> self(this);
    // The handler can be called after this connection was replaced or the keeper destroyed.
    // Matching both the session and its id drops such late events instead of letting them change
    // the new connection's status.
    auto handler = [self, session, sessionId](const CommentEvent &event) {
        if (self && self->m_state.isCurrentCaptureSession(session, sessionId))
            self->handleCommentEvent(event);
    };
    std::exception_ptr failure;
    try {
        auto connectTask = m_ports.capture.connectValidated(session, connectTimeoutSeconds, handler,
                                                            s.connectCancellation);
        std::shared_ptr<CommentConnection> connection = co_await std::move(connectTask);
        // With the keeper gone nobody can take the connection over, so it is ended here. The state
        // is not read on this path, nor after the catch below.
        if (!self) {
            if (connection)
                connection->cancel();
            throw CancellationError();
        }
        // Only the attempt that is still current may store its connection; one overtaken during
        // the wait cancels its own and leaves the newer one's state untouched.
        if (s.isCurrentCaptureSession(session, sessionId)) {
            s.commentConnection = std::move(connection);
            s.notifyChanged();
            co_return sessionId;
        }
        if (connection)
            connection->cancel();
        throw CancellationError();
    } catch (...) {
        failure = std::current_exception();
    }
    // The keeper is tested first because the state may only be read while it exists. A terminal
    // status has already set its own text, so the error passes on without the generic one.
    if (!self || s.preservesTerminalStatus)
        std::rethrow_exception(failure);
    // An overtaken attempt reports a cancellation whatever really failed, so its callers show no
    // error for a connection that has been replaced.
    if (!s.isCurrentCaptureSession(session, sessionId))
        throw CancellationError();
    // A close asked for by hand ends as idle and disconnected, not as a connection error.
    if (s.isManualSocketClose) {
        s.platformBroadcastStatus.reset();
        setStatus(LiveSocketStatus::Idle, tDisconnected);
    } else {
        s.platformBroadcastStatus = PlatformBroadcastStatus::unknown;
        setStatus(LiveSocketStatus::Error, tConnectFailed);
    }
    s.notifyChanged();
    std::rethrow_exception(failure);
}

QCoro::Task<> LiveConnectionKeeper::persistResolvedRoomAvatarIfNeeded(RoomListItem original, RoomListItem resolved,
                                                                       LiveRoomsService service)
{
    // Nothing is sent when the id or address is missing, the address is blank after trimming, or
    // it equals the stored one. A room that had no address before counts as changed.
    if (!resolved.id || !resolved.roomUrl)
        co_return;
    const QString address = trimmedUnicode(*resolved.roomUrl);
    if (address.isEmpty() || (original.roomUrl && *original.roomUrl == address))
        co_return;
    UpdateRoomInfoRequest request;
    request.id = *resolved.id;
    request.userId = m_ports.page.currentUserId();
    request.roomName = resolved.displayName();
    request.roomUrl = address;
    try {
        auto updateTask = service.updateRoomInfo(request);
        co_await std::move(updateTask);
    } catch (...) {
        // The avatar is cosmetic: the live goes on and nothing is shown.
    }
}

// ============================================================================ keep-alive

void LiveConnectionKeeper::handleCommentEvent(const CommentEvent &event)
{
    switch (event.event) {
    case CommentEventKind::status:
        handleCaptureStatus(event.status);
        return;
    case CommentEventKind::chat:
        m_session.handleChat(event);
        return;
    case CommentEventKind::error:
        // An error that carries a status is handled exactly like that status, including its
        // reconnect or finish. Without one, only the indicator changes and no reconnect is
        // scheduled from here.
        if (event.status) {
            handleCaptureStatus(event.status);
        } else {
            m_state.platformBroadcastStatus = PlatformBroadcastStatus::unknown;
            setStatus(LiveSocketStatus::Error, shownText(event.content, tConnectFailed));
            m_state.notifyChanged();
        }
        if (event.content)
            toast(shownText(event.content, tConnectFailed));
        return;
    default:
        return;
    }
}

void LiveConnectionKeeper::handleCaptureStatus(std::optional<CommentStatus> status)
{
    if (!status)
        return;
    LiveRoomState &s = m_state;
    switch (*status) {
    case CommentStatus::connecting:
        // A capture that reports connecting while the socket was open has lost its connection, so
        // the whole refresh runs, record included. During a start, or without a record, only the
        // indicator follows.
        if (s.socketStatus == LiveSocketStatus::Open && !s.liveRecordId.isEmpty() && !s.isStarting) {
            refreshSocket(true);
            return;
        }
        setStatus(LiveSocketStatus::Connecting, tConnecting);
        break;
    // The attempt count returns to zero here, not when connectComment succeeds. A connection that
    // opens but never reports living therefore keeps using up the three attempts.
    case CommentStatus::living:
        s.platformBroadcastStatus = PlatformBroadcastStatus::living;
        setStatus(LiveSocketStatus::Open, tReady);
        if (s.reconnectTask)
            s.reconnectTask->cancel();
        s.reconnectTask.reset();
        s.reconnectCount = 0;
        break;
    case CommentStatus::disconnected:
        // Closes with the reconnect state preserved, since the count must survive for the next
        // step. scheduleReconnect comes last because it replaces the disconnected text with the
        // attempt number or the final failure.
        m_session.closeSocket(false, true);
        s.platformBroadcastStatus = PlatformBroadcastStatus::unknown;
        setStatus(LiveSocketStatus::Closed, tDisconnected);
        scheduleReconnect();
        break;
    case CommentStatus::error: {
        // Worked out before the close, which may change the very fields it reads. An error during
        // a connect, with no connection stored and the socket not open, is not due:
        // prepareAndConnectComment handles that failure and schedules its own retry.
        const bool due = (s.commentConnection || s.socketStatus == LiveSocketStatus::Open) && !s.isManualSocketClose
            && !s.liveRecordId.isEmpty() && !s.isFinishingTerminal;
        if (due)
            m_session.closeSocket(false, true);
        s.platformBroadcastStatus = PlatformBroadcastStatus::unknown;
        setStatus(LiveSocketStatus::Error, tConnectFailed);
        if (due)
            scheduleReconnect();
        break;
    }
    case CommentStatus::stopped:
        s.platformBroadcastStatus = PlatformBroadcastStatus::notLiving;
        // Set before the close, so a connect still waiting fails without overwriting the terminal
        // message. The same holds for the two cases below.
        s.preservesTerminalStatus = true;
        closeLiveAfterTerminalStatus(LiveSocketStatus::Closed, tLiveClosed);
        break;
    case CommentStatus::loginExpired:
        s.platformBroadcastStatus = PlatformBroadcastStatus::unknown;
        s.preservesTerminalStatus = true;
        closeLiveAfterTerminalStatus(LiveSocketStatus::Error, tLoginExpired);
        break;
    case CommentStatus::notStarted:
        s.platformBroadcastStatus = PlatformBroadcastStatus::notLiving;
        s.preservesTerminalStatus = true;
        closeLiveAfterTerminalStatus(LiveSocketStatus::Error, tNotStarted);
        break;
    }
    s.notifyChanged();
}

void LiveConnectionKeeper::scheduleReconnect()
{
    LiveRoomState &s = m_state;
    // The ladder reconnects the live's own room, whatever the page shows meanwhile.
    const std::optional<RoomListItem> room = s.liveRoom;
    // Gives up when no live is running, its room is unknown or three attempts are spent. Only a
    // living report or a manual refresh sets the count back here.
    if (s.liveRecordId.isEmpty() || s.reconnectCount >= maximumReconnects || !room) {
        setStatus(LiveSocketStatus::Error, tReconnectFailed);
        s.notifyChanged();
        return;
    }
    s.reconnectCount += 1;
    // 2, 4 and 8 s for the three attempts.
    const int exponent = s.reconnectCount >= 2 ? s.reconnectCount : 1;
    // For the third attempt the exponent is 3, so 1 << 3 gives 8 and the wait is 8000 ms. The cap
    // of 10 s would first matter at a fourth attempt, which the limit above rules out.
    const qint64 delayMs = std::min<qint64>(10, qint64(1) << exponent) * 1000;
    s.roomStatusText = QStringLiteral("第 %1 次重连").arg(s.reconnectCount);
    // Cancels the previous wait so that two timers cannot both start a refresh. The stored token
    // and the one given to runReconnect are copies of one token, which is how a later cancel
    // reaches the sleeping coroutine.
    if (s.reconnectTask)
        s.reconnectTask->cancel();
    const CancellationToken token;
    s.reconnectTask = token;
    s.notifyChanged();
    runReconnect(delayMs, token, room->id);
}

QCoro::Task<> LiveConnectionKeeper::runReconnect(qint64 delayMs, CancellationToken token, std::optional<QString> roomId)
{
    QPointer<LiveConnectionKeeper> self(this);
    auto sleepTask = m_ports.clock.sleep(delayMs, token);
    const bool elapsed = co_await std::move(sleepTask);
    // The token is tested as well as the sleep's result, because it may be cancelled between the
    // end of the sleep and the moment this coroutine resumes.
    if (!self || !elapsed || token.isCancelled())
        co_return;
    // Only while the same live room still runs: a live finished and started again meanwhile has its own.
    const std::optional<QString> liveId = m_state.liveRoom ? m_state.liveRoom->id : std::nullopt;
    if (liveId == roomId)
        refreshSocket(true);
}

void LiveConnectionKeeper::refreshSocket(bool automatic)
{
    LiveRoomState &s = m_state;
    LiveSessionPage &page = m_ports.page;
    const std::optional<RoomListItem> selected = s.liveRoom;
    if (!selected || !selected->id || s.liveRecordId.isEmpty()) {
        toast(tStartFirst);
        return;
    }
    // One operation at a time: a start, a terminal finish, another refresh or a running connect
    // turns the request away before any state is changed.
    if (s.isStarting || s.isFinishingTerminal || s.isRefreshingSocket || s.socketStatus == LiveSocketStatus::Connecting) {
        toast(tConnectingBusy);
        return;
    }
    // The retry runs only while storage is paused. If it fails, the refresh stops here and the
    // existing connection is left as it is.
    if (m_ports.engine.autoStoragePaused() && !m_ports.engine.retryStorageAndResume()) {
        toast(tStorageStillFailing);
        return;
    }
    // Set before the coroutine starts, so a second call is refused at once. The new generation
    // makes earlier operations that are still waiting outdated.
    s.isRefreshingSocket = true;
    const QUuid generation = QUuid::createUuid();
    s.liveOperationGeneration = generation;
    const qint64 revision = page.accountRevision();
    m_session.closeSocket(false, automatic);
    // A manual refresh drops the pending wait and starts counting afresh. An automatic one must
    // keep the count, or the ladder would never reach its limit.
    if (!automatic) {
        if (s.reconnectTask)
            s.reconnectTask->cancel();
        s.reconnectTask.reset();
        s.reconnectCount = 0;
    }
    if (hasCapturePlatform(*selected)) {
        s.platformBroadcastStatus.reset();
        setStatus(LiveSocketStatus::Idle, tVerifying);
    } else {
        setStatus(LiveSocketStatus::Connecting, tConnecting);
    }
    s.notifyChanged();
    runRefresh(generation, revision, selected->id, automatic);
}

QCoro::Task<> LiveConnectionKeeper::runRefresh(QUuid generation, qint64 revision, std::optional<QString> roomId,
                                                bool automatic)
{
    QPointer<LiveConnectionKeeper> self(this);
    LiveRoomState &s = m_state;
    LiveSessionPage &page = m_ports.page;
    // The account revision is part of the test because rooms fetched for one account must not be
    // applied after a switch to another. It reads state and page, so the keeper is checked before
    // each call.
    const auto isCurrent = [&] { return s.liveOperationGeneration == generation && page.accountRevision() == revision; };
    std::exception_ptr failure;
    try {
        const LiveRoomsService service(page.makeAPIClient());
        auto roomsTask = service.queryRoomsByUserId(page.currentUserId());
        const QList<RoomListItem> rooms = co_await std::move(roomsTask);
        if (!self)
            co_return;
        if (isCurrent()) {
            // The room is looked up again by id so that the connect uses its current details, not
            // the copy taken when the live began. A missing room is thrown to the catch below and
            // shown like other failures.
            const auto found = std::find_if(rooms.begin(), rooms.end(),
                                            [&](const RoomListItem &r) { return r.id && r.id == roomId; });
            if (found == rooms.end())
                throw CommentError(tRefreshRoomGone);
            const RoomListItem room = *found;
            page.setRooms(rooms);
            page.setSelectedRoom(room);
            auto connectTask = prepareAndConnectComment(room, generation, automatic);
            co_await std::move(connectTask);
            if (!self)
                co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // prepareAndConnectComment reports failures of its prepare and connect steps itself, so this
    // mainly sees a failed room query or a missing room. An automatic refresh then moves on to the
    // next attempt.
    if (failure && isCurrent()) {
        m_session.closeSocket(false, automatic);
        s.platformBroadcastStatus = PlatformBroadcastStatus::unknown;
        setStatus(LiveSocketStatus::Error, tConnectFailed);
        if (!AppCancellation::isCancellation(failure))
            page.setErrorText(shownText(failure, LiveSessionController::startFailedFallback));
        if (automatic)
            scheduleReconnect();
    }
    // Compares the generation alone. After an account change the flag must still be released, but
    // a newer refresh owns it and must not have it cleared by this one.
    if (s.liveOperationGeneration == generation)
        s.isRefreshingSocket = false;
    s.notifyChanged();
}

QCoro::Task<> LiveConnectionKeeper::prepareAndConnectComment(RoomListItem room, QUuid operationGeneration,
                                                                    bool automaticReconnect)
{
    LiveRoomState &s = m_state;
    LiveSessionPage &page = m_ports.page;
    QPointer<LiveConnectionKeeper> self(this);
    // Tests the keeper before it reads the state, so it can be called directly after every wait.
    const auto isCurrent = [&] { return self && s.liveOperationGeneration == operationGeneration; };
    if (!isCurrent())
        co_return;
    const bool verify = hasCapturePlatform(room);
    // Shared with the callback, which may be kept longer than this coroutine's frame.
    auto confirmed = std::make_shared<bool>(false);
    m_session.closeSocket(false, automaticReconnect);
    if (verify) {
        s.platformBroadcastStatus.reset();
        setStatus(LiveSocketStatus::Idle, tVerifying);
    } else {
        setStatus(LiveSocketStatus::Connecting, tConnecting);
    }
    s.notifyChanged();

    bool ok = false;
    if (room.id) {
        auto configTask = page.loadRoomPrintConfig(*room.id);
        ok = co_await std::move(configTask);
    }
    if (!isCurrent())
        co_return;
    // Also reached when the room has no id, as the configuration is then never loaded. Only a load
    // error during an automatic reconnect is retried; otherwise the status returns to not
    // connected and the user is told that no template is bound.
    if (!ok) {
        s.platformBroadcastStatus = PlatformBroadcastStatus::unknown;
        if (automaticReconnect && !page.roomPrintConfigLoadError().isEmpty()) {
            setStatus(LiveSocketStatus::Error, tConfigFailed);
            scheduleReconnect();
        } else {
            setStatus(LiveSocketStatus::Idle, tNotConnected);
            toast(tNoTemplateForConnect);
        }
        s.notifyChanged();
        co_return;
    }

    std::exception_ptr failure;
    try {
        // May run while prepare is still working, so the page can show the broadcast as living
        // before the session is ready. It does nothing for an outdated operation or a room without
        // a capture platform.
        auto onConfirmed = [self, operationGeneration, verify, confirmed]() {
            if (!self || self->m_state.liveOperationGeneration != operationGeneration || !verify)
                return;
            self->m_state.platformBroadcastStatus = PlatformBroadcastStatus::living;
            *confirmed = true;
            self->setStatus(LiveSocketStatus::Connecting, tConnecting);
            self->m_state.notifyChanged();
        };
        auto prepareTask = m_ports.capture.prepare(room, onConfirmed);
        const CommentPreparedSession prepared = co_await std::move(prepareTask);
        if (!isCurrent())
            co_return;
        // A prepare that succeeds without having called back also proves the broadcast is on.
        if (verify && !*confirmed) {
            s.platformBroadcastStatus = PlatformBroadcastStatus::living;
            *confirmed = true;
        }
        // The record comes before the connection: a changed batch clears the comment lists, and
        // comments received earlier would be lost with them.
        auto refreshTask = refreshPrintSession(prepared.room, operationGeneration);
        co_await std::move(refreshTask);
        if (!isCurrent())
            co_return;
        auto connectTask = connectComment(prepared, automaticReconnect);
        co_await std::move(connectTask);
        if (!self)
            co_return;
        if (!isCurrent())
            m_session.closeSocket(false, automaticReconnect);
        s.notifyChanged();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isCurrent())
        co_return;
    // Once the broadcast was confirmed, a later failure says nothing about it, so living stays.
    if (verify && !*confirmed)
        updatePlatformBroadcastStatus(failure);
    // An ended broadcast or expired login finishes the live instead of retrying. The flag set here
    // also skips the ordinary failure path below, as it does when a capture event set it during
    // the connect.
    if (const auto terminal = CommentTerminalPresentation::resolveReconnect(failure)) {
        s.preservesTerminalStatus = true;
        closeLiveAfterTerminalStatus(terminal->socketStatus, terminal->message);
        page.setErrorText(terminal->message);
    }
    if (!s.preservesTerminalStatus) {
        m_session.closeSocket(false, automaticReconnect);
        setStatus(LiveSocketStatus::Error, tConnectFailed);
        // A cancellation is never shown.
        if (!AppCancellation::isCancellation(failure)) {
            const QString description = shownText(failure, LiveSessionController::startFailedFallback);
            page.setErrorText(description);
            toast(description);
        }
        if (automaticReconnect)
            scheduleReconnect();
    }
    s.notifyChanged();
}

void LiveConnectionKeeper::closeLiveAfterTerminalStatus(LiveSocketStatus socketStatus, const QString &message)
{
    LiveRoomState &s = m_state;
    // Copied before the close, so the finish has the id whatever the teardown does to the state.
    const QString recordId = s.liveRecordId;
    m_session.closeSocket(false, false);
    setStatus(socketStatus, message);
    toast(message);
    // Finishes a record once: a second terminal status finds isFinishingTerminal set and only
    // updates the display. That flag also keeps refreshSocket out until the answer is there.
    if (!recordId.isEmpty() && !s.isStarting && !s.isFinishingTerminal) {
        s.isFinishingTerminal = true;
        runAutomaticFinish(recordId, socketStatus, message);
    }
    s.notifyChanged();
}

QCoro::Task<> LiveConnectionKeeper::runAutomaticFinish(QString recordId, LiveSocketStatus socketStatus, QString message)
{
    QPointer<LiveConnectionKeeper> self(this);
    auto finishTask = finishLiveOutcome([&] { return LiveRoomsService(m_ports.page.makeAPIClient()); }, recordId);
    const std::exception_ptr failure = (co_await std::move(finishTask)).failure;
    if (!self)
        co_return;
    LiveRoomState &s = m_state;
    if (!failure) {
        // A different record means another live has begun during the wait, and it must not be
        // closed. The status is set again after the close so that the terminal message is what
        // remains.
        if (s.liveRecordId == recordId) {
            m_session.closeSocket(true, false);
            setStatus(socketStatus, message);
        }
    } else {
        // The record id is not cleared here, so the live can still be finished by hand.
        m_ports.page.setErrorText(tAutoFinishFailed + shownText(failure, tOperationFailed));
    }
    s.isFinishingTerminal = false;
    s.notifyChanged();
}

void LiveConnectionKeeper::updatePlatformBroadcastStatus(const std::exception_ptr &error)
{
    // A cancelled attempt learned nothing about the broadcast, so the last known status stays.
    if (AppCancellation::isCancellation(error))
        return;
    m_state.platformBroadcastStatus =
        isNotStarted(error) ? PlatformBroadcastStatus::notLiving : PlatformBroadcastStatus::unknown;
}

QString LiveConnectionKeeper::socketStatusColorRole() const
{
    if (m_state.socketStatus == LiveSocketStatus::Open)
        return QStringLiteral("success");
    if (m_state.socketStatus == LiveSocketStatus::Connecting)
        return QStringLiteral("accent");
    if (m_state.socketStatus == LiveSocketStatus::Error)
        return QStringLiteral("danger");
    // Idle and closed both end up here.
    return QStringLiteral("muted");
}

// ============================================================================ print session refresh

QCoro::Task<> LiveConnectionKeeper::refreshPrintSession(RoomListItem room, QUuid operationGeneration)
{
    LiveRoomState &s = m_state;
    LiveSessionPage &page = m_ports.page;
    if (!room.id || !s.activeStartContext)
        throw CommentError(tSessionExpired);
    LiveStartContext context;
    // A context left by an attempt that did not complete is used again with its startRequestId, so
    // the retry repeats the same request. Only a fresh reconnect gets a new id. It is stored
    // before sending and cleared after success.
    if (s.pendingReconnectContext) {
        context = *s.pendingReconnectContext;
    } else {
        context = *s.activeStartContext;
        context.startRequestId = lowerUuid();
    }
    s.pendingReconnectContext = context;

    QPointer<LiveConnectionKeeper> self(this);
    const LiveRoomsService service(page.makeAPIClient());
    auto startTask = service.startLive(LiveSessionController::makeStartLiveRequest(page.currentUserId(), room, *room.id, context));
    const LiveRecordResponse answer = co_await std::move(startTask);
    if (!self)
        throw CancellationError();
    checkGeneration(s, operationGeneration);
    const QString recordId = answer.resolvedLiveRecordId();
    const QString batchId = answer.resolvedSortBatchId();
    if (recordId.isEmpty() || batchId.isEmpty())
        throw CommentError(LiveSessionController::incompleteRecordMessage);

    // With the same batch the queue, the comments and the seen message ids all stay, so a short
    // drop loses nothing. A new batch first cancels and ends the old one, which needs the old id
    // still in the state.
    if (batchId != s.sortBatchId) {
        LiveSessionEngine &engine = m_ports.engine;
        LiveSessionHistory &history = m_ports.history;
        history.cancelWaiting(s.sortBatchId, mBatchChanged, engine.printingCommentIds());
        history.endSession(s.sortBatchId);
        engine.clearPendingAutoPrints();
        engine.clearBidRound();
        const QStringList removed = engine.removeAllLightPriority();
        if (!removed.isEmpty())
            history.cancelRecordIDs(removed, mQueueChanged);
        auto cancelTask = engine.cancelPendingPrints();
        co_await std::move(cancelTask);
        if (!self)
            throw CancellationError();
        // Checked again after the wait, before the lists are cleared, so an outdated refresh
        // cannot wipe comments that belong to a newer one.
        checkGeneration(s, operationGeneration);
        s.comments.clear();
        s.pendingComments.clear();
        s.seenMessageIds.clear();
        m_commenters.resetLiveCommentContextTracking();
    }
    // Written together and last: a failure before this point leaves the previous record and batch
    // ids in place for the next attempt.
    s.liveRecordId = recordId;
    s.sortBatchId = batchId;
    s.liveRoom = room;
    s.activeStartContext = context;
    s.pendingReconnectContext.reset();
    s.notifyChanged();
}
