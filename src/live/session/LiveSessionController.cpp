#include "LiveSessionController.h"

#include "LiveCommentBuilder.h"
#include "api/APIError.h"
#include "api/UserFacingErrorMapper.h"
#include "core/AppCancellation.h"
#include "core/FlexibleValues.h"

#include <QCoro/QCoroSignal>
#include <QRegularExpression>

namespace {
using S = LiveRoomState;

// Connection texts.
const QString tNotConnected = QStringLiteral("未连接");
const QString tConnecting = QStringLiteral("正在连接弹幕");
const QString tVerifying = QStringLiteral("正在校验直播状态");
const QString tReady = QStringLiteral("弹幕已就绪");
const QString tDisconnected = QStringLiteral("已断开");
const QString tConnectFailed = QStringLiteral("连接失败");
const QString tReconnectFailed = QStringLiteral("重连失败");
const QString tConfigFailed = QStringLiteral("配置加载失败");
const QString tLiveClosed = QStringLiteral("直播已关闭");
const QString tLoginExpired = QStringLiteral("登录信息已过期");
const QString tNotStarted = QStringLiteral("直播间未开播");
const QString tRecordToFinish = QStringLiteral("直播记录待结束");

// Start.
const QString tBusy = QStringLiteral("正在校验或结束直播，请稍候");
const QString tMissingRoomId = QStringLiteral("缺少直播间 ID");
const QString tMissingUser = QStringLiteral("缺少用户信息，请重新登录");
const QString tOtherRoomLive = QStringLiteral("请先结束当前直播，再开始其他直播间");
const QString tConfigLoading = QStringLiteral("直播间配置正在加载，请稍候");
const QString tRoomGone = QStringLiteral("后台直播间不存在，请刷新后重试");
const QString tNoTagTemplate = QStringLiteral("请先设置标签模板");
const QString tNotValidated = QStringLiteral("平台弹幕连接未通过开播校验");
const QString tFinishAfterFailureFailed = QStringLiteral("连接失败，且后台直播记录未能自动结束；请点击“结束直播”重试：");

// Keep-alive and refresh.
const QString tStartFirst = QStringLiteral("请先开始直播");
const QString tConnectingBusy = QStringLiteral("弹幕正在连接");
const QString tStorageStillFailing = QStringLiteral("待打印任务仍无法保存，请先检查磁盘空间");
const QString tRefreshRoomGone = QStringLiteral("直播间不存在，请刷新后重试");
const QString tNoTemplateForConnect = QStringLiteral("当前直播间未绑定标签模板，无法连接弹幕");
const QString tAutoFinishFailed = QStringLiteral("自动结束直播失败，请手动重试：");
const QString tSessionExpired = QStringLiteral("直播会话已失效，请重新开始直播");

// Finish and teardown.
const QString tFinished = QStringLiteral("直播已结束");
const QString tFinishFailed = QStringLiteral("结束直播失败，请重试：");
const QString tDisappearFinishFailed = QStringLiteral("退出直播页时结束直播失败，请重新进入后重试：");
const QString tOperationFailed = QStringLiteral("操作未完成，请稍后重试");
const QString rConnectionPaused = QStringLiteral("connection_paused");
const QString mConnectionPaused = QStringLiteral("直播连接暂不可用，任务正在等待恢复。");
const QString mSessionEnded = QStringLiteral("该场次或批次已结束，尚未发送的任务已取消。");
const QString mQueueChanged = QStringLiteral("打印模式、场次或批次已变化，待打印任务已取消。");
const QString mBatchChanged = QStringLiteral("直播批次已变化，原待打印任务已取消。");

const QString automaticPrintMode = QStringLiteral("auto");
const QString facebookVideoPrefix = QStringLiteral("facebook:video:");
const QStringList capturePlatforms{QStringLiteral("tiktok"), QStringLiteral("shopee"), QStringLiteral("facebook")};

QString lowerUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

// Fails with a cancellation when the operation is no longer the latest one.
void checkGeneration(const LiveRoomState &state, const QUuid &operation)
{
    if (state.liveOperationGeneration != operation)
        throw CancellationError();
}

// The live's room as the capture prepared it, under the id the live was started for.
RoomListItem liveRoomOf(RoomListItem prepared, const QString &roomId)
{
    prepared.id = roomId;
    return prepared;
}

// What the page shows for a failure: a text of the catalog, never a transport's own report
// ("Connection refused"), which would stay in English in every interface language.
QString shownText(const std::exception_ptr &failure, const QString &fallback)
{
    return UserFacingErrorMapper::message(failure, fallback);
}

// The capture reports its failures as text: only a message meant for a person is shown as it is.
QString shownText(const std::optional<QString> &reported, const QString &fallback)
{
    return UserFacingErrorMapper::readableBusinessMessage(reported).value_or(fallback);
}

bool isNotStarted(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NativeDanmakuAdapterError &adapterError) {
        return adapterError.kind() == NativeDanmakuAdapterError::Kind::notStarted;
    } catch (...) {
    }
    return false;
}
} // namespace

const QString LiveSessionController::startFailedFallback = QStringLiteral("弹幕连接失败，请稍后重试");
const QString LiveSessionController::incompleteRecordMessage = QStringLiteral("后台未返回完整的直播记录和理货批次信息");
const QString LiveSessionController::logoutWaitExpiredMessage = QStringLiteral("直播仍在开始或结束中，请稍后再退出登录");

LiveSessionController::LiveSessionController(LiveRoomState &state, Ports ports, QObject *parent)
    : QObject(parent), m_state(state), m_ports(ports)
{
}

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

void LiveSessionController::setStatus(const QString &socketStatus, const QString &text)
{
    m_state.socketStatus = socketStatus;
    m_state.roomStatusText = text;
}

bool LiveSessionController::hasCapturePlatform(const RoomListItem &room) const
{
    return room.liveType && capturePlatforms.contains(DanmakuPlatformRegistry::clientPlatformKey(room.liveType));
}

// ============================================================================ start

QCoro::Task<> LiveSessionController::startLive(RoomListItem room, std::optional<LiveStartContext> context)
{
    LiveRoomState &s = m_state;
    LiveSessionPage &page = m_ports.page;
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
    if (!s.activeRoomId().isEmpty() && s.activeRoomId() != roomId) {
        toast(tOtherRoomLive);
        co_return;
    }
    if (page.isLoadingRoomTemplate()) {
        toast(tConfigLoading);
        co_return;
    }

    const LiveStartContext startContext = context ? *context : LiveStartContext::make();
    const QUuid operation = QUuid::createUuid();
    s.liveOperationGeneration = operation;
    s.isStarting = true;
    const bool capturePlatform = hasCapturePlatform(room);
    if (capturePlatform)
        s.platformBroadcastStatus.reset();
    // Shared with the confirmation callback, which may run after this start has ended.
    auto confirmed = std::make_shared<bool>(false);
    page.setErrorText(QString());
    s.notifyChanged();
    const LiveRoomsService service(page.makeAPIClient());
    QPointer<LiveSessionController> self(this);

    // ---- before the live record exists: failures take the common ending ----
    NativeDanmakuPreparedSession prepared;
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
        serverRoom = *found;
        page.setRooms(rooms);
        page.setSelectedRoom(serverRoom);

        page.loadPrintPreferences(roomId);
        auto configTask = page.loadRoomPrintConfig(roomId);
        const bool loaded = co_await std::move(configTask);
        if (!self)
            co_return;
        checkGeneration(s, operation);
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

        auto onConfirmed = [self, operation, capturePlatform, confirmed]() {
            if (!self || self->m_state.liveOperationGeneration != operation || !capturePlatform)
                return;
            LiveRoomState &state = self->m_state;
            state.platformBroadcastStatus = PlatformBroadcastStatus::living;
            *confirmed = true;
            self->setStatus(S::connectingSocketStatus, tConnecting);
            state.notifyChanged();
        };
        auto prepareTask = m_ports.capture.prepare(serverRoom, onConfirmed);
        prepared = co_await std::move(prepareTask);
        if (!self)
            co_return;
        checkGeneration(s, operation);
        if (capturePlatform && !*confirmed) {
            s.platformBroadcastStatus = PlatformBroadcastStatus::living;
            *confirmed = true;
        }
        s.comments.clear();
        s.pendingComments.clear();
        s.seenMessageIds.clear();
        resetLiveDanmuContextTracking();
        page.setSelectedRoom(prepared.room);
        QList<RoomListItem> listed = page.rooms();
        for (RoomListItem &item : listed) {
            if (item.id == room.id) {
                item = prepared.room;
                page.setRooms(listed);
                break;
            }
        }
        page.loadPrintPreferences(prepared.room.id.value_or(roomId));
        s.notifyChanged();

        const StartLiveRequest request =
            makeStartLiveRequest(page.currentUserId(), prepared.room, roomId, startContext);
        auto startTask = service.startLive(request);
        answer = co_await std::move(startTask);
        if (!self)
            co_return;
        if (s.liveOperationGeneration != operation) {
            // The service may have opened a record for this stale start: end it quietly.
            const QString createdId = answer.resolvedLiveRecordId();
            if (!createdId.isEmpty())
                finishInBackground(service, createdId);
            throw CancellationError();
        }
        if (answer.resolvedLiveRecordId().isEmpty())
            throw NativeDanmakuError(incompleteRecordMessage);
    } catch (...) {
        endFailedStart(std::current_exception(), capturePlatform, *confirmed);
        co_return;
    }

    // ---- the live record exists: a failure finishes it again ----
    const QString recordId = answer.resolvedLiveRecordId();
    const QString batchId = answer.resolvedSortBatchId();
    std::exception_ptr failure;
    bool connectionSteps = true;
    if (batchId.isEmpty()) {
        failure = std::make_exception_ptr(NativeDanmakuError(incompleteRecordMessage));
        connectionSteps = false;
    } else {
        s.liveRecordId = recordId;
        s.liveRoom = liveRoomOf(prepared.room, roomId);
        s.sortBatchId = batchId;
        s.activeStartContext = startContext;
        s.pendingReconnectContext.reset();
        s.notifyChanged();
        try {
            checkGeneration(s, operation);
            auto connectTask = connectNativeDanmaku(prepared, false);
            const QUuid sessionId = co_await std::move(connectTask);
            if (!self)
                co_return;
            if (s.liveOperationGeneration != operation || s.nativeSessionGeneration != sessionId
                || s.socketStatus != S::openSocketStatus)
                throw NativeDanmakuError(tNotValidated);
        } catch (...) {
            if (!self)
                co_return;
            failure = std::current_exception();
        }
    }

    if (!failure) {
        auto avatarTask = persistResolvedRoomAvatarIfNeeded(serverRoom, prepared.room, service);
        co_await std::move(avatarTask);
        if (!self)
            co_return;
        s.isStarting = false;
        s.notifyChanged();
        page.applyDeferredRoomSelectionIfPossible();
        co_return;
    }

    std::optional<std::pair<QString, QString>> savedStatus;
    if (connectionSteps) {
        if (s.preservesNativeTerminalStatus)
            savedStatus = std::make_pair(s.socketStatus, s.roomStatusText);
        closeSocket(false, false);
    }
    auto finishTask = finishLiveOutcome([&service] { return service; }, recordId);
    const std::exception_ptr finishFailure = (co_await std::move(finishTask)).failure;
    if (!self)
        co_return;
    if (!finishFailure) {
        if (connectionSteps) {
            closeSocket(true, false);
            if (savedStatus) {
                s.preservesNativeTerminalStatus = true;
                setStatus(savedStatus->first, savedStatus->second);
            }
        }
    } else {
        s.liveRecordId = recordId;
        s.liveRoom = liveRoomOf(prepared.room, roomId);
        s.sortBatchId = batchId;
        setStatus(S::errorSocketStatus, tRecordToFinish);
        failure = std::make_exception_ptr(
            NativeDanmakuError(tFinishAfterFailureFailed + shownText(finishFailure, tOperationFailed)));
    }
    endFailedStart(failure, capturePlatform, *confirmed);
}

void LiveSessionController::endFailedStart(std::exception_ptr error, bool capturePlatform, bool broadcastConfirmed)
{
    LiveRoomState &s = m_state;
    if (capturePlatform && !broadcastConfirmed)
        updatePlatformBroadcastStatus(error);
    if (const auto terminal = NativeDanmakuTerminalPresentation::resolve(error)) {
        s.preservesNativeTerminalStatus = true;
        setStatus(terminal->socketStatus, terminal->message);
    }
    if (s.liveRecordId.isEmpty() && !s.preservesNativeTerminalStatus)
        closeSocket(false, false);
    if (!AppCancellation::isCancellation(error)) {
        const QString message = UserFacingErrorMapper::message(error, startFailedFallback);
        m_ports.page.setErrorText(message);
        toast(message);
    }
    s.isStarting = false;
    s.notifyChanged();
    m_ports.page.applyDeferredRoomSelectionIfPossible();
}

void LiveSessionController::finishInBackground(LiveRoomsService service, QString recordId)
{
    runBackgroundFinish(std::move(service), std::move(recordId));
}

QCoro::Task<LiveSessionController::FinishOutcome>
LiveSessionController::finishLiveOutcome(std::function<LiveRoomsService()> makeService, QString recordId)
{
    FinishOutcome outcome;
    try {
        const LiveRoomsService service = makeService();
        auto finishTask = service.finishLive(recordId);
        co_await std::move(finishTask);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

QCoro::Task<> LiveSessionController::runBackgroundFinish(LiveRoomsService service, QString recordId)
{
    // Nothing on the page refers to this record; the service closes abandoned ones itself.
    auto finishTask = finishLiveOutcome([&service] { return service; }, recordId);
    co_await std::move(finishTask);
}

// ============================================================================ connection

QCoro::Task<QUuid> LiveSessionController::connectNativeDanmaku(NativeDanmakuPreparedSession session,
                                                               bool preserveReconnectState)
{
    LiveRoomState &s = m_state;
    s.preservesNativeTerminalStatus = false;
    closeSocket(false, preserveReconnectState);
    const QUuid sessionId = QUuid::createUuid();
    s.nativeSessionGeneration = sessionId;
    s.nativePreparedSession = session;
    s.isManualSocketClose = false;
    setStatus(S::connectingSocketStatus, tConnecting);
    s.notifyChanged();

    QPointer<LiveSessionController> self(this);
    auto handler = [self, session, sessionId](const NativeDanmakuEvent &event) {
        if (self && self->m_state.isCurrentNativeSession(session, sessionId))
            self->handleNativeDanmakuEvent(event);
    };
    std::exception_ptr failure;
    try {
        auto connectTask = m_ports.capture.connectValidated(session, connectTimeoutSeconds, handler,
                                                            s.nativeConnectCancellation);
        std::shared_ptr<NativeDanmakuConnection> connection = co_await std::move(connectTask);
        if (!self) {
            if (connection)
                connection->cancel();
            throw CancellationError();
        }
        if (s.isCurrentNativeSession(session, sessionId)) {
            s.nativeDanmakuConnection = std::move(connection);
            s.notifyChanged();
            co_return sessionId;
        }
        if (connection)
            connection->cancel();
        throw CancellationError();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || s.preservesNativeTerminalStatus)
        std::rethrow_exception(failure);
    if (!s.isCurrentNativeSession(session, sessionId))
        throw CancellationError();
    if (s.isManualSocketClose) {
        s.platformBroadcastStatus.reset();
        setStatus(S::idleSocketStatus, tDisconnected);
    } else {
        s.platformBroadcastStatus = PlatformBroadcastStatus::unknown;
        setStatus(S::errorSocketStatus, tConnectFailed);
    }
    s.notifyChanged();
    std::rethrow_exception(failure);
}

QCoro::Task<> LiveSessionController::persistResolvedRoomAvatarIfNeeded(RoomListItem original, RoomListItem resolved,
                                                                       LiveRoomsService service)
{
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

void LiveSessionController::handleNativeDanmakuEvent(const NativeDanmakuEvent &event)
{
    switch (event.event) {
    case NativeDanmakuEventKind::status:
        handleNativeStatus(event.status);
        return;
    case NativeDanmakuEventKind::chat:
        handleChat(event);
        return;
    case NativeDanmakuEventKind::error:
        if (event.status) {
            handleNativeStatus(event.status);
        } else {
            m_state.platformBroadcastStatus = PlatformBroadcastStatus::unknown;
            setStatus(S::errorSocketStatus, shownText(event.content, tConnectFailed));
            m_state.notifyChanged();
        }
        if (event.content)
            toast(shownText(event.content, tConnectFailed));
        return;
    default:
        return;
    }
}

void LiveSessionController::handleNativeStatus(std::optional<NativeDanmakuStatus> status)
{
    if (!status)
        return;
    LiveRoomState &s = m_state;
    switch (*status) {
    case NativeDanmakuStatus::connecting:
        if (s.socketStatus == S::openSocketStatus && !s.liveRecordId.isEmpty() && !s.isStarting) {
            refreshSocket(true);
            return;
        }
        setStatus(S::connectingSocketStatus, tConnecting);
        break;
    case NativeDanmakuStatus::living:
        s.platformBroadcastStatus = PlatformBroadcastStatus::living;
        setStatus(S::openSocketStatus, tReady);
        if (s.reconnectTask)
            s.reconnectTask->cancel();
        s.reconnectTask.reset();
        s.reconnectCount = 0;
        break;
    case NativeDanmakuStatus::disconnected:
        closeSocket(false, true);
        s.platformBroadcastStatus = PlatformBroadcastStatus::unknown;
        setStatus(S::closedSocketStatus, tDisconnected);
        scheduleReconnect();
        break;
    case NativeDanmakuStatus::error: {
        const bool due = (s.nativeDanmakuConnection || s.socketStatus == S::openSocketStatus) && !s.isManualSocketClose
            && !s.liveRecordId.isEmpty() && !s.isFinishingTerminal;
        if (due)
            closeSocket(false, true);
        s.platformBroadcastStatus = PlatformBroadcastStatus::unknown;
        setStatus(S::errorSocketStatus, tConnectFailed);
        if (due)
            scheduleReconnect();
        break;
    }
    case NativeDanmakuStatus::stopped:
        s.platformBroadcastStatus = PlatformBroadcastStatus::notLiving;
        s.preservesNativeTerminalStatus = true;
        closeLiveAfterTerminalStatus(S::closedSocketStatus, tLiveClosed);
        break;
    case NativeDanmakuStatus::loginExpired:
        s.platformBroadcastStatus = PlatformBroadcastStatus::unknown;
        s.preservesNativeTerminalStatus = true;
        closeLiveAfterTerminalStatus(S::errorSocketStatus, tLoginExpired);
        break;
    case NativeDanmakuStatus::notStarted:
        s.platformBroadcastStatus = PlatformBroadcastStatus::notLiving;
        s.preservesNativeTerminalStatus = true;
        closeLiveAfterTerminalStatus(S::errorSocketStatus, tNotStarted);
        break;
    }
    s.notifyChanged();
}

void LiveSessionController::scheduleReconnect()
{
    LiveRoomState &s = m_state;
    // The ladder reconnects the live's own room, whatever the page shows meanwhile.
    const std::optional<RoomListItem> room = s.liveRoom;
    if (s.liveRecordId.isEmpty() || s.reconnectCount >= maximumReconnects || !room) {
        setStatus(S::errorSocketStatus, tReconnectFailed);
        s.notifyChanged();
        return;
    }
    s.reconnectCount += 1;
    // 2, 4 and 8 s for the three attempts.
    const int exponent = s.reconnectCount >= 2 ? s.reconnectCount : 1;
    const qint64 delayMs = std::min<qint64>(10, qint64(1) << exponent) * 1000;
    s.roomStatusText = QStringLiteral("第 %1 次重连").arg(s.reconnectCount);
    if (s.reconnectTask)
        s.reconnectTask->cancel();
    const CancellationToken token;
    s.reconnectTask = token;
    s.notifyChanged();
    runReconnect(delayMs, token, room->id);
}

QCoro::Task<> LiveSessionController::runReconnect(qint64 delayMs, CancellationToken token, std::optional<QString> roomId)
{
    QPointer<LiveSessionController> self(this);
    auto sleepTask = m_ports.clock.sleep(delayMs, token);
    const bool elapsed = co_await std::move(sleepTask);
    if (!self || !elapsed || token.isCancelled())
        co_return;
    // Only while the same live room still runs: a live finished and started again meanwhile has its own.
    const std::optional<QString> liveId = m_state.liveRoom ? m_state.liveRoom->id : std::nullopt;
    if (liveId == roomId)
        refreshSocket(true);
}

void LiveSessionController::refreshSocket(bool automatic)
{
    LiveRoomState &s = m_state;
    LiveSessionPage &page = m_ports.page;
    const std::optional<RoomListItem> selected = s.liveRoom;
    if (!selected || !selected->id || s.liveRecordId.isEmpty()) {
        toast(tStartFirst);
        return;
    }
    if (s.isStarting || s.isFinishingTerminal || s.isRefreshingSocket || s.socketStatus == S::connectingSocketStatus) {
        toast(tConnectingBusy);
        return;
    }
    if (m_ports.engine.autoStoragePaused() && !m_ports.engine.retryStorageAndResume()) {
        toast(tStorageStillFailing);
        return;
    }
    s.isRefreshingSocket = true;
    const QUuid generation = QUuid::createUuid();
    s.liveOperationGeneration = generation;
    const qint64 revision = page.accountRevision();
    closeSocket(false, automatic);
    if (!automatic) {
        if (s.reconnectTask)
            s.reconnectTask->cancel();
        s.reconnectTask.reset();
        s.reconnectCount = 0;
    }
    if (hasCapturePlatform(*selected)) {
        s.platformBroadcastStatus.reset();
        setStatus(S::idleSocketStatus, tVerifying);
    } else {
        setStatus(S::connectingSocketStatus, tConnecting);
    }
    s.notifyChanged();
    runRefresh(generation, revision, selected->id, automatic);
}

QCoro::Task<> LiveSessionController::runRefresh(QUuid generation, qint64 revision, std::optional<QString> roomId,
                                                bool automatic)
{
    QPointer<LiveSessionController> self(this);
    LiveRoomState &s = m_state;
    LiveSessionPage &page = m_ports.page;
    const auto isCurrent = [&] { return s.liveOperationGeneration == generation && page.accountRevision() == revision; };
    std::exception_ptr failure;
    try {
        const LiveRoomsService service(page.makeAPIClient());
        auto roomsTask = service.queryRoomsByUserId(page.currentUserId());
        const QList<RoomListItem> rooms = co_await std::move(roomsTask);
        if (!self)
            co_return;
        if (isCurrent()) {
            const auto found = std::find_if(rooms.begin(), rooms.end(),
                                            [&](const RoomListItem &r) { return r.id && r.id == roomId; });
            if (found == rooms.end())
                throw NativeDanmakuError(tRefreshRoomGone);
            const RoomListItem room = *found;
            page.setRooms(rooms);
            page.setSelectedRoom(room);
            auto connectTask = prepareAndConnectNativeDanmaku(room, generation, automatic);
            co_await std::move(connectTask);
            if (!self)
                co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && isCurrent()) {
        closeSocket(false, automatic);
        s.platformBroadcastStatus = PlatformBroadcastStatus::unknown;
        setStatus(S::errorSocketStatus, tConnectFailed);
        if (!AppCancellation::isCancellation(failure))
            page.setErrorText(shownText(failure, startFailedFallback));
        if (automatic)
            scheduleReconnect();
    }
    if (s.liveOperationGeneration == generation)
        s.isRefreshingSocket = false;
    s.notifyChanged();
}

QCoro::Task<> LiveSessionController::prepareAndConnectNativeDanmaku(RoomListItem room, QUuid operationGeneration,
                                                                    bool automaticReconnect)
{
    LiveRoomState &s = m_state;
    LiveSessionPage &page = m_ports.page;
    QPointer<LiveSessionController> self(this);
    const auto isCurrent = [&] { return self && s.liveOperationGeneration == operationGeneration; };
    if (!isCurrent())
        co_return;
    const bool verify = hasCapturePlatform(room);
    auto confirmed = std::make_shared<bool>(false);
    closeSocket(false, automaticReconnect);
    if (verify) {
        s.platformBroadcastStatus.reset();
        setStatus(S::idleSocketStatus, tVerifying);
    } else {
        setStatus(S::connectingSocketStatus, tConnecting);
    }
    s.notifyChanged();

    bool ok = false;
    if (room.id) {
        auto configTask = page.loadRoomPrintConfig(*room.id);
        ok = co_await std::move(configTask);
    }
    if (!isCurrent())
        co_return;
    if (!ok) {
        s.platformBroadcastStatus = PlatformBroadcastStatus::unknown;
        if (automaticReconnect && !page.roomPrintConfigLoadError().isEmpty()) {
            setStatus(S::errorSocketStatus, tConfigFailed);
            scheduleReconnect();
        } else {
            setStatus(S::idleSocketStatus, tNotConnected);
            toast(tNoTemplateForConnect);
        }
        s.notifyChanged();
        co_return;
    }

    std::exception_ptr failure;
    try {
        auto onConfirmed = [self, operationGeneration, verify, confirmed]() {
            if (!self || self->m_state.liveOperationGeneration != operationGeneration || !verify)
                return;
            self->m_state.platformBroadcastStatus = PlatformBroadcastStatus::living;
            *confirmed = true;
            self->setStatus(S::connectingSocketStatus, tConnecting);
            self->m_state.notifyChanged();
        };
        auto prepareTask = m_ports.capture.prepare(room, onConfirmed);
        const NativeDanmakuPreparedSession prepared = co_await std::move(prepareTask);
        if (!isCurrent())
            co_return;
        if (verify && !*confirmed) {
            s.platformBroadcastStatus = PlatformBroadcastStatus::living;
            *confirmed = true;
        }
        auto refreshTask = refreshPrintSession(prepared.room, operationGeneration);
        co_await std::move(refreshTask);
        if (!isCurrent())
            co_return;
        auto connectTask = connectNativeDanmaku(prepared, automaticReconnect);
        co_await std::move(connectTask);
        if (!self)
            co_return;
        if (!isCurrent())
            closeSocket(false, automaticReconnect);
        s.notifyChanged();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isCurrent())
        co_return;
    if (verify && !*confirmed)
        updatePlatformBroadcastStatus(failure);
    if (const auto terminal = NativeDanmakuTerminalPresentation::resolveReconnect(failure)) {
        s.preservesNativeTerminalStatus = true;
        closeLiveAfterTerminalStatus(terminal->socketStatus, terminal->message);
        page.setErrorText(terminal->message);
    }
    if (!s.preservesNativeTerminalStatus) {
        closeSocket(false, automaticReconnect);
        setStatus(S::errorSocketStatus, tConnectFailed);
        // A cancellation is never shown.
        if (!AppCancellation::isCancellation(failure)) {
            const QString description = shownText(failure, startFailedFallback);
            page.setErrorText(description);
            toast(description);
        }
        if (automaticReconnect)
            scheduleReconnect();
    }
    s.notifyChanged();
}

void LiveSessionController::closeLiveAfterTerminalStatus(const QString &socketStatus, const QString &message)
{
    LiveRoomState &s = m_state;
    const QString recordId = s.liveRecordId;
    closeSocket(false, false);
    setStatus(socketStatus, message);
    toast(message);
    if (!recordId.isEmpty() && !s.isStarting && !s.isFinishingTerminal) {
        s.isFinishingTerminal = true;
        runAutomaticFinish(recordId, socketStatus, message);
    }
    s.notifyChanged();
}

QCoro::Task<> LiveSessionController::runAutomaticFinish(QString recordId, QString socketStatus, QString message)
{
    QPointer<LiveSessionController> self(this);
    auto finishTask = finishLiveOutcome([&] { return LiveRoomsService(m_ports.page.makeAPIClient()); }, recordId);
    const std::exception_ptr failure = (co_await std::move(finishTask)).failure;
    if (!self)
        co_return;
    LiveRoomState &s = m_state;
    if (!failure) {
        if (s.liveRecordId == recordId) {
            closeSocket(true, false);
            setStatus(socketStatus, message);
        }
    } else {
        m_ports.page.setErrorText(tAutoFinishFailed + shownText(failure, tOperationFailed));
    }
    s.isFinishingTerminal = false;
    s.notifyChanged();
}

void LiveSessionController::updatePlatformBroadcastStatus(const std::exception_ptr &error)
{
    if (AppCancellation::isCancellation(error))
        return;
    m_state.platformBroadcastStatus =
        isNotStarted(error) ? PlatformBroadcastStatus::notLiving : PlatformBroadcastStatus::unknown;
}

QString LiveSessionController::socketStatusColorRole() const
{
    if (m_state.socketStatus == S::openSocketStatus)
        return QStringLiteral("success");
    if (m_state.socketStatus == S::connectingSocketStatus)
        return QStringLiteral("accent");
    if (m_state.socketStatus == S::errorSocketStatus)
        return QStringLiteral("danger");
    return QStringLiteral("muted");
}

// ============================================================================ finish and teardown

void LiveSessionController::closeSocket(bool clearLiveState, bool preserveReconnectState)
{
    LiveRoomState &s = m_state;
    LiveSessionHistory &history = m_ports.history;
    LiveSessionEngine &engine = m_ports.engine;
    if (clearLiveState) {
        history.cancelWaiting(s.sortBatchId, mSessionEnded, engine.printingCommentIds());
        history.endSession(s.sortBatchId);
        const QStringList removed = engine.removeAllLightPriority();
        if (!removed.isEmpty())
            history.cancelRecordIDs(removed, mQueueChanged);
    } else {
        history.markWaiting(rConnectionPaused, mConnectionPaused, engine.printingCommentIds());
    }
    s.nativeSessionGeneration = QUuid::createUuid();
    std::exchange(s.nativeConnectCancellation, CancellationToken()).cancel();
    s.isManualSocketClose = true;
    if (!preserveReconnectState) {
        if (s.reconnectTask)
            s.reconnectTask->cancel();
        s.reconnectTask.reset();
    }
    if (s.nativeDanmakuConnection) {
        // Reset first: a cancel that reports synchronously must not find the old connection.
        const std::shared_ptr<NativeDanmakuConnection> connection = std::move(s.nativeDanmakuConnection);
        s.nativeDanmakuConnection.reset();
        connection->cancel();
    }
    s.nativePreparedSession.reset();
    if (!preserveReconnectState)
        s.reconnectCount = 0;
    setStatus(S::idleSocketStatus, tNotConnected);
    if (clearLiveState) {
        engine.clearBidRound();
        engine.resetRounds();
        s.liveRecordId.clear();
        s.liveRoom.reset();
        s.sortBatchId.clear();
        s.activeStartContext.reset();
        s.pendingReconnectContext.reset();
        s.isRefreshingSocket = false;
        resetLiveDanmuContextTracking();
        engine.clearPrintWork();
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
    if (s.isStarting || s.isFinishingTerminal)
        co_return;
    const QString recordId = s.liveRecordId;
    if (recordId.isEmpty())
        co_return;
    s.liveOperationGeneration = QUuid::createUuid();
    s.isStarting = true;
    s.isFinishingTerminal = true;
    page.setErrorText(QString());
    closeSocket(false, false);
    s.platformBroadcastStatus.reset();
    s.notifyChanged();

    QPointer<LiveSessionController> self(this);
    auto finishTask = finishLiveOutcome([&] { return LiveRoomsService(page.makeAPIClient()); }, recordId);
    const std::exception_ptr failure = (co_await std::move(finishTask)).failure;
    if (!self)
        co_return;
    if (!failure) {
        closeSocket(true, false);
        s.platformBroadcastStatus.reset();
        toast(tFinished);
    } else if (const QString description = shownText(failure, tOperationFailed); !description.isEmpty()) {
        page.setErrorText(description);
        toast(tFinishFailed + description);
    }
    s.isStarting = false;
    s.isFinishingTerminal = false;
    s.notifyChanged();
    page.applyDeferredRoomSelectionIfPossible();
}

QCoro::Task<> LiveSessionController::prepareForAccountLogout()
{
    LiveRoomState &s = m_state;
    LiveSessionPage &page = m_ports.page;
    const LiveRoomsService service(page.makeAPIClient());
    s.liveOperationGeneration = QUuid::createUuid();
    page.renewLoadGenerations();
    if (s.reconnectTask)
        s.reconnectTask->cancel();
    s.reconnectTask.reset();
    closeSocket(false, false);
    s.platformBroadcastStatus.reset();
    s.notifyChanged();

    QPointer<LiveSessionController> self(this);
    // Bounded: a start or finish that never settles must not hold the logout forever.
    const QDateTime waitStarted = m_ports.clock.now();
    while (s.isStarting || s.isFinishingTerminal) {
        if (waitStarted.msecsTo(m_ports.clock.now()) >= logoutWaitLimitMs)
            throw NativeDanmakuError(logoutWaitExpiredMessage);
        auto sleepTask = m_ports.clock.sleep(logoutWaitStepMs, CancellationToken::none());
        co_await std::move(sleepTask);
        if (!self)
            throw CancellationError();
    }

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
    if (!self)
        std::rethrow_exception(failure ? failure : std::make_exception_ptr(CancellationError()));
    if (!failure) {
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
    setStatus(S::errorSocketStatus, tRecordToFinish);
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
    QPointer<LiveSessionController> self(this);
    m_ports.page.registerLogoutPreparation(m_state.logoutPreparationID, [self]() -> QCoro::Task<> {
        if (!self)
            co_return;
        auto prepareTask = self->prepareForAccountLogout();
        co_await std::move(prepareTask);
    });
    m_ports.page.updateAppUpdateBusinessGate();
}

void LiveSessionController::handleLiveRoomsDisappear()
{
    LiveRoomState &s = m_state;
    LiveSessionPage &page = m_ports.page;
    page.removeLogoutPreparation(s.logoutPreparationID);
    const QString recordId = s.liveRecordId;
    const bool signedIn = !page.token().isEmpty();
    const bool finishNeeded = signedIn && !recordId.isEmpty() && !s.isFinishingTerminal;
    // Built now, while the token is still this account's.
    std::optional<LiveRoomsService> service;
    if (finishNeeded)
        service.emplace(page.makeAPIClient());
    s.liveOperationGeneration = QUuid::createUuid();
    page.dismissAddRoom();
    closeSocket(!signedIn, false);
    s.platformBroadcastStatus.reset();
    if (finishNeeded) {
        s.isFinishingTerminal = true;
        runDisappearFinish(*service, recordId);
    }
    s.notifyChanged();
    page.updateAppUpdateBusinessGate();
}

QCoro::Task<> LiveSessionController::runDisappearFinish(LiveRoomsService service, QString recordId)
{
    QPointer<LiveSessionController> self(this);
    auto finishTask = finishLiveOutcome([&service] { return service; }, recordId);
    const std::exception_ptr failure = (co_await std::move(finishTask)).failure;
    if (!self)
        co_return;
    LiveRoomState &s = m_state;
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

// ============================================================================ comment intake

void LiveSessionController::handleChat(const NativeDanmakuEvent &event)
{
    LiveRoomState &s = m_state;
    LiveSessionPage &page = m_ports.page;
    const LiveCommentBuilder builder(page.currentUserId(), s.sortBatchId, m_ports.clock.now());
    std::optional<LiveDanmuComment> built = builder.build(event);
    if (!built)
        return;
    LiveDanmuComment comment = std::move(*built);
    const bool automatic = page.printMode() == automaticPrintMode;
    if (automatic && m_ports.engine.isHistoryEligible(comment))
        comment.printHistoryEligible = true;
    if (!comment.messageId.isEmpty() && !s.seenMessageIds.insert(comment.messageId))
        return;
    // The page says whether it shows; the engine's intake reads it from the state.
    s.pageActive = page.isPageActive();
    if (automatic && !s.liveRecordId.isEmpty()) {
        // The engine lists the comment and takes it on the automatic road.
        m_ports.engine.intakeComment(comment);
        s.notifyChanged();
        return;
    }
    s.appendCommentForCurrentVisibility(comment);
    s.notifyChanged();
    discardContextLookup(comment.id, comment.roomId, comment.danmuUserId);
}

QCoro::Task<> LiveSessionController::discardContextLookup(QString commentId, QString roomId, QString userId)
{
    auto lookupTask = refreshLiveDanmuUserContext(commentId, roomId, userId, std::nullopt);
    co_await std::move(lookupTask);
}

void LiveSessionController::flushPendingComments()
{
    m_state.flushPendingComments();
    m_state.notifyChanged();
}

// ============================================================================ commenter context

QCoro::Task<std::optional<LiveDanmuUserContextResponse>>
LiveSessionController::refreshLiveDanmuUserContext(QString commentId, QString dyRoomId, QString orderNameId,
                                                   std::optional<QString> sortBatchId)
{
    LiveRoomState &s = m_state;
    const QString id = trimmedUnicode(commentId);
    const QString roomId = trimmedUnicode(dyRoomId);
    const QString userId = trimmedUnicode(orderNameId);
    if (id.isEmpty() || roomId.isEmpty() || userId.isEmpty())
        co_return std::nullopt;
    QString batch;
    if (sortBatchId) {
        batch = *sortBatchId;
    } else if (const auto listed = s.currentComment(id)) {
        batch = listed->printBatchId;
    }
    if (batch.isEmpty())
        co_return std::nullopt;
    const QUuid generation = s.liveDanmuContextGeneration;
    if (s.loadedLiveDanmuContextCommentIds.contains(id)) {
        const auto listed = s.currentComment(id);
        if (listed && listed->hasLiveDanmuContext)
            co_return std::nullopt;
    }

    QPointer<LiveSessionController> self(this);
    if (const auto running = s.liveDanmuContextLookups.value(id)) {
        if (!running->done)
            co_await qCoro(running.get(), &LiveDanmuContextLookup::finished);
        if (!self || !running->result || s.liveDanmuContextGeneration != generation)
            co_return std::nullopt;
        applyLiveDanmuUserContext(*running->result, id);
        // A copy: QCoro moves from an lvalue handed to co_return, and other callers share this result.
        std::optional<LiveDanmuUserContextResponse> shared = running->result;
        co_return shared;
    }

    LiveDanmuUserContextRequest request;
    request.dyRoomId = roomId;
    if (roomId.startsWith(facebookVideoPrefix)) {
        // The live's own room; before a live, the page's.
        const std::optional<RoomListItem> room = s.liveRoom ? s.liveRoom : m_ports.page.selectedRoom();
        request.dyRoomId = room ? room->id.value_or(QString()) : QString();
    }
    request.orderNameId = userId;
    request.sortBatchId = batch;
    auto lookup = std::make_shared<LiveDanmuContextLookup>();
    s.liveDanmuContextLookups.insert(id, lookup);
    runContextLookup(lookup, request);
    if (!lookup->done)
        co_await qCoro(lookup.get(), &LiveDanmuContextLookup::finished);
    if (!self || s.liveDanmuContextGeneration != generation)
        co_return std::nullopt;
    s.liveDanmuContextLookups.remove(id);
    if (!lookup->result)
        co_return std::nullopt;
    s.loadedLiveDanmuContextCommentIds.insert(id);
    applyLiveDanmuUserContext(*lookup->result, id);
    std::optional<LiveDanmuUserContextResponse> shared = lookup->result;
    co_return shared;
}

QCoro::Task<> LiveSessionController::runContextLookup(std::shared_ptr<LiveDanmuContextLookup> lookup,
                                                      LiveDanmuUserContextRequest request)
{
    std::optional<LiveDanmuUserContextResponse> answer;
    try {
        const LiveRoomsService service(m_ports.page.makeAPIClient());
        auto requestTask = service.getLiveDanmuUserContext(request);
        answer = co_await std::move(requestTask);
    } catch (...) {
        // A failed lookup leaves the comment as captured; the next call asks again.
    }
    lookup->finish(std::move(answer));
}

void LiveSessionController::applyLiveDanmuUserContext(const LiveDanmuUserContextResponse &answer,
                                                      const QString &commentId)
{
    const bool mine = answer.normalizedCreatedUsers().contains(m_ports.page.currentUserId());
    LiveDanmuComment *comment = m_state.listedComment(commentId);
    if (!comment)
        return;
    const QString orderNumber = trimmedUnicode(answer.orderNumber.value_or(QString()));
    if (!orderNumber.isEmpty())
        comment->orderNumber = orderNumber;
    // An answer without a level says nothing about it: the known level stays.
    if (answer.blackLevel)
        comment->blackLevel = *answer.blackLevel > 0 ? *answer.blackLevel : 0;
    comment->isMyBlack = mine;
    comment->hasLiveDanmuContext = true;
    m_state.notifyChanged();
}

void LiveSessionController::resetLiveDanmuContextTracking()
{
    LiveRoomState &s = m_state;
    m_ports.engine.resetCandidateTracking();
    s.loadedLiveDanmuContextCommentIds.clear();
    const auto lookups = std::exchange(s.liveDanmuContextLookups, {});
    s.liveDanmuContextGeneration = QUuid::createUuid();
    // Waiting callers wake up to a new generation and give nothing.
    for (const auto &lookup : lookups)
        lookup->finish(std::nullopt);
}

// ============================================================================ print session refresh

QCoro::Task<> LiveSessionController::refreshPrintSession(RoomListItem room, QUuid operationGeneration)
{
    LiveRoomState &s = m_state;
    LiveSessionPage &page = m_ports.page;
    if (!room.id || !s.activeStartContext)
        throw NativeDanmakuError(tSessionExpired);
    LiveStartContext context;
    if (s.pendingReconnectContext) {
        context = *s.pendingReconnectContext;
    } else {
        context = *s.activeStartContext;
        context.startRequestId = lowerUuid();
    }
    s.pendingReconnectContext = context;

    QPointer<LiveSessionController> self(this);
    const LiveRoomsService service(page.makeAPIClient());
    auto startTask = service.startLive(makeStartLiveRequest(page.currentUserId(), room, *room.id, context));
    const LiveRecordResponse answer = co_await std::move(startTask);
    if (!self)
        throw CancellationError();
    checkGeneration(s, operationGeneration);
    const QString recordId = answer.resolvedLiveRecordId();
    const QString batchId = answer.resolvedSortBatchId();
    if (recordId.isEmpty() || batchId.isEmpty())
        throw NativeDanmakuError(incompleteRecordMessage);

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
        checkGeneration(s, operationGeneration);
        s.comments.clear();
        s.pendingComments.clear();
        s.seenMessageIds.clear();
        resetLiveDanmuContextTracking();
    }
    s.liveRecordId = recordId;
    s.sortBatchId = batchId;
    s.liveRoom = room;
    s.activeStartContext = context;
    s.pendingReconnectContext.reset();
    s.notifyChanged();
}
