#include "LiveRoomViewModel.h"

#include "api/UserFacingErrorMapper.h"
#include "app/AppQuitPreparation.h"
#include "app/AppToastCenter.h"
#include "core/AppCancellation.h"
#include "core/AppText.h"
#include "live/LiveRoomState.h"
#include "live/LiveType.h"
#include "live/config/LivePrintSettingsMapping.h"
#include "platform/UserDefaults.h"
#include "services/DomainServices.h"
#include "live/wiring/LiveRoomRuntime.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
const QString kManual = QStringLiteral("manual");
const QString kAuto = QStringLiteral("auto");
const QString kRoomLoadFallback = QStringLiteral("直播间加载失败，请稍后重试");
} // namespace

const QString LiveRoomViewModel::missingUserMessage = QStringLiteral("缺少用户信息，请重新登录");
const QString LiveRoomViewModel::busySelectionMessage = QStringLiteral("正在校验或结束直播，请稍候");
const QString LiveRoomViewModel::endLiveFirstMessage = QStringLiteral("请先结束当前直播，再切换直播间");
const QString LiveRoomViewModel::endLiveFirstPlatformMessage = QStringLiteral("请先结束当前直播，再切换平台");
const QString LiveRoomViewModel::missingRoomIdMessage = QStringLiteral("当前直播间缺少 ID，无法打开配置");
const QString LiveRoomViewModel::liveRoomMissingNotice =
    QStringLiteral("直播中的直播间不在最新的直播间列表中，直播继续进行");
const QString LiveRoomViewModel::addRoomUnavailableNotice = QStringLiteral("添加直播间暂未开放");
const QString LiveRoomViewModel::noLiveCommentsText = QStringLiteral("开始直播后显示实时弹幕");
const QString LiveRoomViewModel::emptyLiveCommentsText = QStringLiteral("暂无弹幕");
const QString LiveRoomViewModel::missingPrinterNotice = QStringLiteral("未连接打印机，自动打印任务将在本机暂停");
const QString LiveRoomViewModel::historyTitle = QStringLiteral("打印记录");
const QString LiveRoomViewModel::historyStorageFailedTitle = QStringLiteral("打印记录：部分记录保存失败");

// Room list model

int LiveRoomListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rooms.size()); }

QVariant LiveRoomListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rooms.size())
        return {};
    const RoomListItem &room = m_rooms.at(index.row());
    const QString id = LiveRoomListRules::idOf(room);
    switch (role) {
    case RoomIdRole:
        return id;
    case DisplayNameRole:
        return room.displayName();
    case SubtitleRole: {
        const QString handle = room.handle();
        return handle.isEmpty() ? PlatformCatalog::labelFor(room.liveType.value_or(QStringLiteral("0"))) : handle;
    }
    case PlatformInitialRole:
        return PlatformCatalog::labelFor(room.liveType.value_or(QString())).left(1);
    case RoomUrlRole:
        return room.roomUrl.value_or(QString());
    case HoverKeyRole:
        return LiveRoomListRules::roomHoverKey(room);
    case IsSelectedRole:
        return m_hasSelection && !id.isEmpty() && room.id && *room.id == m_selectedId;
    case IsLiveRole:
        return LiveRoomListRules::isRoomLive(room, m_activeRoomId, m_liveRecordId);
    default:
        return {};
    }
}

QHash<int, QByteArray> LiveRoomListModel::roleNames() const
{
    return {{RoomIdRole, "roomId"},           {DisplayNameRole, "displayName"}, {SubtitleRole, "subtitle"},
            {PlatformInitialRole, "initial"}, {RoomUrlRole, "roomUrl"},         {HoverKeyRole, "hoverKey"},
            {IsSelectedRole, "isSelected"},   {IsLiveRole, "isLive"}};
}

namespace {
bool sameRooms(const QList<RoomListItem> &a, const QList<RoomListItem> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].roomName != b[i].roomName || a[i].roomNumber != b[i].roomNumber ||
            a[i].liveType != b[i].liveType || a[i].roomUrl != b[i].roomUrl)
            return false;
    }
    return true;
}
} // namespace

void LiveRoomListModel::apply(const QList<RoomListItem> &rooms, const std::optional<RoomListItem> &selected,
                              const QString &activeRoomId, const QString &liveRecordId)
{
    const bool hasSelection = selected && selected->id;
    const QString selectedId = hasSelection ? *selected->id : QString();
    if (!sameRooms(rooms, m_rooms)) {
        beginResetModel();
        m_rooms = rooms;
        m_hasSelection = hasSelection;
        m_selectedId = selectedId;
        m_activeRoomId = activeRoomId;
        m_liveRecordId = liveRecordId;
        endResetModel();
        return;
    }
    if (hasSelection == m_hasSelection && selectedId == m_selectedId && activeRoomId == m_activeRoomId &&
        liveRecordId == m_liveRecordId)
        return;
    m_hasSelection = hasSelection;
    m_selectedId = selectedId;
    m_activeRoomId = activeRoomId;
    m_liveRecordId = liveRecordId;
    if (!m_rooms.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rooms.size()) - 1), {IsSelectedRole, IsLiveRole});
}

// View model

// The configuration reads the account and the selection through the page.
class LiveRoomViewModel::ConfigurationHost : public LiveRoomPrintConfigurationHost {
public:
    explicit ConfigurationHost(LiveRoomViewModel &page) : m_page(page) {}
    QString currentUserId() const override
    {
        return m_page.m_appState ? m_page.m_appState->currentUserId() : QString();
    }
    qint64 accountRevision() const override { return m_page.m_appState ? m_page.m_appState->accountRevision() : 0; }
    APIClient makeAPIClient() const override
    {
        return m_page.m_appState ? m_page.m_appState->makeAPIClient() : APIClient(QUrl());
    }
    std::optional<RoomListItem> selectedRoom() const override { return m_page.m_selectedRoom; }
    void setErrorText(const QString &text) override { m_page.setError(text); }
    void showToast(const QString &text) override { m_page.showToast(text); }
    void openSettings(LiveSettingsDestination destination) override
    {
        if (m_page.m_appState) {
            if (destination == LiveSettingsDestination::tagTemplates)
                m_page.m_appState->pendingSettingsDestination =
                    AppSettingsDestination{AppSettingsDestination::TagTemplates{}};
            else
                m_page.m_appState->pendingSettingsDestination =
                    AppSettingsDestination{AppSettingsDestination::DanmuTemplates{}};
        }
        Q_EMIT m_page.settingsRequested();
    }

private:
    LiveRoomViewModel &m_page;
};

LiveRoomViewModel::LiveRoomViewModel(QObject *parent)
    : QObject(parent), m_roomList(new LiveRoomListModel(this)), m_comments(new LiveCommentListModel(this)),
      m_configurationHost(std::make_unique<ConfigurationHost>(*this)),
      m_configuration(new LiveRoomPrintConfiguration(*m_configurationHost, this)),
      m_preferences(new LivePrintPreferencesController(
          UserDefaults::standard(),
          [this] { return m_appState ? m_appState->currentUserId() : QString(); }, engineHooks(), this)),
      m_activation(new LiveRoomActivation(activationActions(), this))
{
    m_hooks = withDefaultHooks({});
    connect(m_preferences, &LivePrintPreferencesController::preferencesChanged, this, [this] {
        setPrintState(m_preferences->printMode(), m_connectedPrinterName);
        setCommentFontSize(m_preferences->preferences().commentFontSize);
    });
}

LiveRoomActivationActions LiveRoomViewModel::activationActions()
{
    LiveRoomActivationActions actions;
    actions.waitForFirstInteractiveFrame = [this](qint64 nanoseconds, CancellationToken cancellation) {
        return waitForFirstInteractiveFrame(nanoseconds, cancellation);
    };
    actions.loadPrintPreferences = [this](const QString &roomId) { m_preferences->loadPrintPreferences(roomId); };
    actions.refreshPrinters = [this]() -> QCoro::Task<void> {
        if (m_hooks.refreshPrinters) {
            auto refresh = m_hooks.refreshPrinters();
            co_await std::move(refresh);
        }
    };
    actions.flushPendingComments = [] {}; // the live session moves its hidden comments itself
    actions.loadRooms = [this](bool force, CancellationToken cancellation) { return loadRooms(force, cancellation); };
    actions.applyPendingLiveRoomSelection = [this]() -> QCoro::Task<void> {
        applyPendingLiveRoomSelection();
        co_return;
    };
    actions.loadRoomPrintConfig = [this](QString roomId) -> QCoro::Task<bool> {
        QPointer<LiveRoomPrintConfiguration> configuration(m_configuration);
        auto load = configuration->loadRoomPrintConfig(roomId);
        const bool applied = co_await std::move(load);
        co_return applied;
    };
    actions.hasLoaded = [this] { return m_hasLoaded; };
    actions.selectedRoomId = [this]() -> std::optional<QString> {
        return m_selectedRoom ? m_selectedRoom->id : std::nullopt;
    };
    return actions;
}

LivePrintEngineHooks LiveRoomViewModel::engineHooks()
{
    LivePrintEngineHooks hooks;
    hooks.lightPrioritySupported = [this] {
        return LiveType::hasFanBadges(selectedLiveType());
    };
    // The engine's resets, once the live's runtime exists.
    hooks.clearRepeatFilter = [this] {
        if (m_runtime)
            m_runtime->state().repeatPrintFilter.recentByUser.clear();
    };
    hooks.clearBidRound = [this] {
        if (m_runtime)
            m_runtime->engine().clearBidRound();
    };
    hooks.endNineGridRound = [this] {
        if (m_runtime)
            m_runtime->engine().endNineGridRound();
    };
    hooks.clearLastUniqueKey = [this] {
        if (m_runtime)
            m_runtime->state().lastUniqueKey.clear();
    };
    hooks.releaseLightPriorityDelays = [this] {
        if (m_runtime)
            m_runtime->engine().releaseLightPriorityDelays();
    };
    hooks.restartBidRoundIfRunning = [this](qint64 seconds) {
        return m_runtime && m_runtime->engine().restartBidRoundIfRunning(seconds);
    };
    hooks.restartNineGridRoundIfRunning = [this](qint64 seconds) {
        return m_runtime && m_runtime->engine().restartNineGridRoundIfRunning(seconds);
    };
    hooks.resetForManualPrinting = [this] {
        if (!m_runtime)
            return;
        LiveDecisionEngine &engine = m_runtime->engine();
        engine.cancelPendingLightPriorityPrints();
        engine.resetLiveDanmuContextTracking();
        LiveRoomState &state = m_runtime->state();
        state.lastUniqueKey.clear();
        state.repeatPrintFilter.recentByUser.clear();
        engine.clearBidRound();
        engine.endNineGridRound();
        state.autoQueueCount = state.computeAutoQueueCount();
        Q_EMIT state.engineChanged();
    };
    return hooks;
}

QString LiveRoomViewModel::selectedLiveType() const
{
    return m_selectedRoom && m_selectedRoom->liveType ? *m_selectedRoom->liveType : m_activeLiveType;
}

void LiveRoomViewModel::setLiveRoomState(LiveRoomState *state)
{
    if (m_liveRoomState == state)
        return;
    m_busyGate.reset();
    if (m_liveRoomState)
        disconnect(m_liveRoomState, nullptr, this, nullptr);
    m_liveRoomState = state;
    if (state) {
        connect(state, &LiveRoomState::sessionChanged, this, &LiveRoomViewModel::liveSessionChanged);
        m_busyGate = std::make_unique<LiveRoomBusyGate>(*state, [this] { return isStarting() || isFinishingTerminal(); });
        // The engine reads the preferences from the state: now and after every change.
        followPrintPreferences(*state, *m_preferences);
    }
    Q_EMIT liveRoomStateChanged();
    liveSessionChanged();
}

void LiveRoomViewModel::liveSessionChanged()
{
    // The list's marks follow a new record or room only; everything else reads the state.
    const QString marked = liveRecordId() + u'\n' + activeRoomId();
    if (marked != m_markedLive) {
        m_markedLive = marked;
        refreshRoomList();
    }
    Q_EMIT liveStateChanged();
    if (m_busyGate)
        m_busyGate->update();
    if (!isStarting() && !isFinishingTerminal())
        applyDeferredRoomSelectionIfPossible();
}

std::optional<RoomListItem> LiveRoomViewModel::liveRoom() const
{
    return m_liveRoomState ? m_liveRoomState->liveRoom : std::nullopt;
}

LiveRoomState &LiveRoomViewModel::writableLiveState()
{
    if (!m_liveRoomState) {
        m_ownLiveState = std::make_unique<LiveRoomState>();
        setLiveRoomState(m_ownLiveState.get());
    }
    return *m_liveRoomState;
}

void LiveRoomViewModel::setLiveState(const QString &liveRecordId, const QString &activeRoomId)
{
    LiveRoomState &live = writableLiveState();
    live.liveRecordId = liveRecordId;
    live.liveRoom.reset();
    if (!activeRoomId.isEmpty()) {
        RoomListItem room;
        room.id = activeRoomId;
        for (const RoomListItem &listed : std::as_const(m_rooms)) {
            if (listed.id == room.id)
                room = listed;
        }
        live.liveRoom = room;
    }
    live.notifyChanged();
}

void LiveRoomViewModel::setLiveOperation(bool isStarting, bool isFinishingTerminal)
{
    LiveRoomState &live = writableLiveState();
    live.isStarting = isStarting;
    live.isFinishingTerminal = isFinishingTerminal;
    live.notifyChanged();
}

LiveRoomViewModel::~LiveRoomViewModel()
{
    // The loads under way must not reach back into a page that is gone.
    m_busyGate.reset();
    AppQuitPreparation::shared().remove(m_quitPreparationId);
    m_runtime.reset();
    m_configuration->invalidateRunningLoads();
    delete m_configuration;
    m_configuration = nullptr;
}

void LiveRoomViewModel::setAppState(AppState *state)
{
    if (m_appState == state)
        return;
    if (m_appState)
        disconnect(m_appState, nullptr, this, nullptr);
    m_appState = state;
    followCurrentUser();
    if (m_appState) {
        // Only later changes count: the values the page starts from are its first drawing.
        m_seenAccountRevision = m_appState->accountRevision();
        m_seenRoomListRevision = m_appState->roomListRevision();
        m_seenRoomConfigurationRevision = m_appState->roomConfigurationRevision();
        m_seenLiveRoomSelectionRevision = m_appState->liveRoomSelectionRevision();
        connect(m_appState, &AppState::revisionsChanged, this, &LiveRoomViewModel::handleRevisionsChanged);
    }
    Q_EMIT appStateChanged();
}

void LiveRoomViewModel::handleRevisionsChanged()
{
    QPointer<LiveRoomViewModel> self(this);
    const auto changed = [](qint64 &seen, qint64 now) { return std::exchange(seen, now) != now; };
    if (m_appState && changed(m_seenAccountRevision, m_appState->accountRevision()))
        handleAccountRevisionChange();
    // Before the first load the others are left to that load: it reads the current rooms, the
    // current configuration and the pending selection itself.
    if (self && m_appState && changed(m_seenRoomListRevision, m_appState->roomListRevision()) && m_hasLoaded) {
        auto task = handleRoomListInvalidation(m_appState->lastDeletedRoomId);
        Q_UNUSED(task);
    }
    if (self && m_appState && changed(m_seenRoomConfigurationRevision, m_appState->roomConfigurationRevision()))
        handleRoomConfigurationChange();
    if (self && m_appState && changed(m_seenLiveRoomSelectionRevision, m_appState->liveRoomSelectionRevision()) &&
        m_hasLoaded)
        applyPendingLiveRoomSelection();
}

QCoro::Task<void> LiveRoomViewModel::handleRoomListInvalidation(QString deletedRoomId)
{
    QPointer<LiveRoomViewModel> self(this);
    // Ids are compared as the service wrote them.
    if (!deletedRoomId.isEmpty() && deletedRoomId == activeRoomId()) {
        // The live's own room is gone: the live ends first (a failure is reported by the finish
        // itself), then the list is read again all the same.
        if (m_hooks.finishLive) {
            auto finish = m_hooks.finishLive();
            co_await std::move(finish);
            if (!self)
                co_return;
        }
        auto reload = loadRooms(true);
        co_await std::move(reload);
        co_return;
    }
    if (m_selectedRoom && m_selectedRoom->id && *m_selectedRoom->id == deletedRoomId) {
        m_selectedRoom.reset();
        refreshRoomList();
    }
    // With nothing selected the load selects the first room of the tab.
    auto reload = loadRooms(true);
    co_await std::move(reload);
}

void LiveRoomViewModel::handleRoomConfigurationChange()
{
    if (!m_hasLoaded || !m_appState || !m_selectedRoom || !m_selectedRoom->id)
        return;
    const QString roomId = *m_selectedRoom->id;
    const QString configured = m_appState->lastConfiguredRoomId();
    // An empty id stands for resources all rooms share.
    if (!configured.isEmpty() && configured != roomId)
        return;
    loadConfigurationFor(roomId);
}

void LiveRoomViewModel::setHooks(Hooks hooks) { m_hooks = withDefaultHooks(std::move(hooks)); }

LiveRoomViewModel::Hooks LiveRoomViewModel::withDefaultHooks(Hooks hooks)
{
    if (!hooks.loadPrintPreferences)
        hooks.loadPrintPreferences = [this](QString roomId) { m_preferences->loadPrintPreferencesForSelection(roomId); };
    if (!hooks.loadRoomPrintConfig) {
        hooks.loadRoomPrintConfig = [this](QString roomId) -> QCoro::Task<void> {
            QPointer<LiveRoomPrintConfiguration> configuration(m_configuration);
            auto load = configuration->loadRoomPrintConfig(roomId);
            co_await std::move(load);
        };
    }
    if (!hooks.finishLive)
        hooks.finishLive = [this] { return finishLive(); };
    if (!hooks.resetRoomPrintConfigState)
        hooks.resetRoomPrintConfigState = [this] { m_configuration->resetRoomPrintConfigState(); };
    if (!hooks.resetLiveRoomState)
        hooks.resetLiveRoomState = [this] { resetRoomLiveState(); };
    if (!hooks.refreshPrinters) {
        hooks.refreshPrinters = [this]() -> QCoro::Task<void> {
            const QPointer<LivePrinterCardModel> card = m_printerCard;
            if (card) {
                auto listing = card->refreshPrinters();
                co_await std::move(listing);
            }
        };
    }
    return hooks;
}

void LiveRoomViewModel::handleAccountRevisionChange()
{
    // Another account: what the old one loaded is dropped, and the next selection loads afresh.
    m_roomListLoadGeneration = QUuid::createUuid();
    m_configuration->invalidateRunningLoads();
    m_preferences->forgetLastLoad();
    // The connection closes and the live state clears; the live record is not finished here
    // (the logout preparation does that before a sign-out). The history follows the account.
    if (m_runtime) {
        m_runtime->accountChanged();
        LiveRoomState &live = m_runtime->state();
        // Comments held back while hidden belong to the old account too.
        if (!live.comments.isEmpty() || !live.pendingComments.isEmpty()) {
            live.comments.clear();
            live.pendingComments.clear();
            Q_EMIT live.commentsChanged();
        }
    }
    m_rooms.clear();
    m_selectedRoom.reset();
    m_comments->clear();
    m_hasLoaded = false;
    m_roomLoadFailed = false;
    m_hasLoadedRoomsSuccessfully = false;
    // The load under way, if any, is no longer current and will not end the spinner itself.
    m_isLoadingRooms = false;
    if (m_hooks.resetRoomPrintConfigState)
        m_hooks.resetRoomPrintConfigState();
    refreshRoomList();
    Q_EMIT accountReset();
    m_activation->accountChanged(m_pageActive, m_appState ? m_appState->currentUserId().trimmed() : QString());
}

QVariantList LiveRoomViewModel::platforms()
{
    QVariantList list;
    for (const PlatformCatalog &entry : PlatformCatalog::platforms())
        list.append(QVariantMap{{QStringLiteral("label"), entry.label}, {QStringLiteral("value"), entry.liveType}});
    return list;
}

QVariantList LiveRoomViewModel::manualPrintModes()
{
    QVariantList list;
    for (const ManualPrintModeText &mode : ManualPrintModeText::all())
        list.append(QVariantMap{{QStringLiteral("value"), mode.mode},
                                {QStringLiteral("title"), mode.title},
                                {QStringLiteral("description"), mode.description}});
    return list;
}

void LiveRoomViewModel::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    refreshRoomList();
}

QList<RoomListItem> LiveRoomViewModel::filteredRooms() const
{
    QList<RoomListItem> rooms = m_rooms;
    // The running live's room stays listed even when the service's latest list lacks it.
    if (const std::optional<RoomListItem> live = liveRoom(); live && live->id) {
        const bool listed =
            std::any_of(rooms.cbegin(), rooms.cend(), [&](const RoomListItem &room) { return room.id == live->id; });
        if (!listed)
            rooms.prepend(*live);
    }
    return LiveRoomListRules::filteredRooms(rooms, m_activeLiveType, m_searchText);
}

LiveRoomViewModel::RoomListContent LiveRoomViewModel::roomListContent() const
{
    if (m_isLoadingRooms)
        return Loading;
    if (roomCount() > 0)
        return Rooms;
    if (m_rooms.isEmpty() && m_roomLoadFailed)
        return Failed;
    if (m_rooms.isEmpty() && m_hasLoadedRoomsSuccessfully)
        return EmptyAccount;
    return NothingShown;
}

QString LiveRoomViewModel::activePlatformLabel() const
{
    if (m_selectedRoom && m_selectedRoom->liveType)
        return PlatformCatalog::labelFor(*m_selectedRoom->liveType);
    return PlatformCatalog::labelFor(m_activeLiveType);
}

bool LiveRoomViewModel::isSelectedRoomActive() const
{
    return m_selectedRoom && m_selectedRoom->id && !m_selectedRoom->id->isEmpty() &&
           *m_selectedRoom->id == activeRoomId() && !liveRecordId().isEmpty();
}

void LiveRoomViewModel::setCommentFontSize(double size)
{
    m_commentFontSize = size;
    Q_EMIT printStateChanged();
}

QString LiveRoomViewModel::commentsEmptyText() const
{
    return liveRecordId().isEmpty() ? noLiveCommentsText : emptyLiveCommentsText;
}

void LiveRoomViewModel::setPrintState(const QString &printMode, const QString &connectedPrinterName)
{
    m_printMode = printMode == kAuto ? kAuto : kManual;
    m_connectedPrinterName = connectedPrinterName;
    if (m_runtime)
        m_runtime->setPrintMode(m_printMode == kAuto ? LiveRoomState::automaticMode : LiveRoomState::manualMode);
    Q_EMIT printStateChanged();
}

bool LiveRoomViewModel::showsMissingPrinterNotice() const
{
    return m_printMode == kAuto && m_connectedPrinterName.isEmpty();
}

void LiveRoomViewModel::setHistoryStorageFailed(bool failed)
{
    m_historyStorageFailed = failed;
    Q_EMIT printStateChanged();
}

QString LiveRoomViewModel::historyButtonToolTip() const
{
    return m_historyStorageFailed ? historyStorageFailedTitle : historyTitle;
}

void LiveRoomViewModel::refreshRoomList()
{
    m_roomList->apply(filteredRooms(), m_selectedRoom, activeRoomId(), liveRecordId());
    if (m_runtime) {
        const std::optional<RoomListItem> &live = m_runtime->state().selectedRoom;
        const bool same = live.has_value() == m_selectedRoom.has_value() && (!live || live->id == m_selectedRoom->id);
        if (!same)
            m_runtime->roomSelected(m_selectedRoom);
    }
    Q_EMIT roomsChanged();
    if (m_configuration)
        m_configuration->selectedRoomChanged();
}

void LiveRoomViewModel::showToast(const QString &text)
{
    if (m_hooks.toast)
        m_hooks.toast(text);
    else
        AppToastCenter::shared().showAutomatic(text);
}

void LiveRoomViewModel::setError(const QString &text)
{
    // The same text reported again before it was cleared is the same error: one toast.
    if (m_errorText == text)
        return;
    m_errorText = text;
    if (text.isEmpty())
        return;
    AppToastCenter::shared().show(text, AppToastKind::error);
    // Cleared once the current turn is over, so that a later report of the same error shows again.
    QTimer::singleShot(0, this, [this, text] {
        if (m_errorText == text)
            m_errorText.clear();
    });
}

void LiveRoomViewModel::loadConfigurationFor(const QString &roomId)
{
    if (m_hooks.loadRoomPrintConfig) {
        auto task = m_hooks.loadRoomPrintConfig(roomId);
        Q_UNUSED(task);
    }
}

QCoro::Task<void> LiveRoomViewModel::loadRooms(bool force, CancellationToken cancellation)
{
    if (!force && m_hasLoaded)
        co_return;
    const QString userId = m_appState ? m_appState->currentUserId() : QString();
    if (userId.isEmpty()) {
        setError(missingUserMessage);
        co_return;
    }
    const QUuid generation = QUuid::createUuid();
    m_roomListLoadGeneration = generation;
    const qint64 accountRevision = m_appState->accountRevision();
    m_isLoadingRooms = true;
    m_errorText.clear();
    Q_EMIT roomsChanged();

    QPointer<LiveRoomViewModel> self(this);
    const auto isCurrent = [&] { return self && m_roomListLoadGeneration == generation; };
    const auto accountChanged = [&] { return !m_appState || m_appState->accountRevision() != accountRevision; };
    const auto endLoad = [&] {
        if (isCurrent()) {
            m_isLoadingRooms = false;
            m_hasLoaded = true;
            refreshRoomList();
        }
    };
    const auto dropLoad = [&] {
        if (isCurrent()) {
            m_isLoadingRooms = false;
            refreshRoomList();
        }
    };

    QList<RoomListItem> list;
    std::exception_ptr failure;
    try {
        if (m_hooks.loadRoomList) {
            auto request = m_hooks.loadRoomList(userId);
            list = co_await std::move(request);
        } else {
            const LiveRoomsService service(m_appState->makeAPIClient());
            auto request = service.queryRoomsByUserId(userId);
            list = co_await std::move(request);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        if (isCurrent() && !accountChanged() && !AppCancellation::isCancellation(failure) &&
            !cancellation.isCancelled()) {
            m_roomLoadFailed = true;
            setError(UserFacingErrorMapper::message(failure, kRoomLoadFallback));
            endLoad();
        } else {
            dropLoad();
        }
        co_return;
    }
    if (cancellation.isCancelled()) {
        dropLoad();
        co_return;
    }
    if (!isCurrent())
        co_return; // a newer load owns the flags
    if (accountChanged()) {
        dropLoad();
        co_return;
    }

    // The live's room is missing from the list: only a confirmed deletion ends the live.
    if (!activeRoomId().isEmpty() &&
        LiveRoomListRules::lostLiveRoomDecision(activeRoomId(), list, true, false) != LostLiveRoomDecision::keep) {
        const QString roomId = activeRoomId();
        bool confirmed = false;
        try {
            if (m_hooks.confirmRoomDeleted) {
                auto check = m_hooks.confirmRoomDeleted(roomId);
                confirmed = co_await std::move(check);
            } else {
                confirmed = m_appState && m_appState->lastDeletedRoomId == roomId;
            }
        } catch (...) {
            confirmed = false; // an unanswered question never ends a live
        }
        if (!self)
            co_return;
        const LostLiveRoomDecision decision =
            LiveRoomListRules::lostLiveRoomDecision(activeRoomId(), list, true, confirmed);
        if (decision == LostLiveRoomDecision::finish && m_hooks.finishLive) {
            auto finish = m_hooks.finishLive();
            co_await std::move(finish);
            if (!self)
                co_return;
        } else if (decision == LostLiveRoomDecision::notice) {
            showToast(liveRoomMissingNotice);
        }
        if (cancellation.isCancelled()) {
            dropLoad();
            co_return;
        }
        if (!isCurrent())
            co_return;
        if (accountChanged()) {
            dropLoad();
            co_return;
        }
    }

    const std::optional<QString> selectedId = m_selectedRoom ? m_selectedRoom->id : std::nullopt;
    m_rooms = list;
    m_hasLoadedRoomsSuccessfully = true;
    m_roomLoadFailed = false;
    if (selectedId) {
        m_selectedRoom.reset();
        for (const RoomListItem &room : m_rooms) {
            if (room.id == selectedId) {
                m_selectedRoom = room;
                break;
            }
        }
    }
    // While a live runs the page stays on the live's room, listed or not, so that no other
    // room is selected and no other room's configuration is loaded.
    if (const std::optional<RoomListItem> live = liveRoom();
        live && (!m_selectedRoom || m_selectedRoom->id != live->id))
        m_selectedRoom = live;
    applyPendingLiveRoomSelection();
    if (!m_selectedRoom) {
        clearPlatformBroadcastStatus();
        if (m_hooks.resetRoomPrintConfigState)
            m_hooks.resetRoomPrintConfigState();
        const QList<RoomListItem> shown = filteredRooms();
        if (!shown.isEmpty())
            m_selectedRoom = shown.first();
        refreshRoomList();
        if (m_selectedRoom && m_selectedRoom->id) {
            const QString roomId = *m_selectedRoom->id;
            if (m_hooks.loadPrintPreferences)
                m_hooks.loadPrintPreferences(roomId);
            if (m_hooks.loadRoomPrintConfig) {
                auto config = m_hooks.loadRoomPrintConfig(roomId);
                co_await std::move(config);
                if (!self)
                    co_return;
            }
        }
        if (cancellation.isCancelled()) {
            dropLoad();
            co_return;
        }
    }
    endLoad();
}

void LiveRoomViewModel::selectRoom(const RoomListItem &room)
{
    const QString id = LiveRoomListRules::idOf(room);
    if (isStarting() || isFinishingTerminal()) {
        m_deferredRoomSelectionId = id;
        showToast(busySelectionMessage);
        return;
    }
    m_deferredRoomSelectionId.clear();
    if (!activeRoomId().isEmpty() && (!room.id || *room.id != activeRoomId())) {
        showToast(endLiveFirstMessage);
        return;
    }
    if (LiveRoomNavigationPolicy::preservesActiveSession(activeRoomId(), id, liveRecordId())) {
        m_selectedRoom = room;
        refreshRoomList();
        return;
    }
    m_selectedRoom = room;
    m_comments->clear();
    if (m_hooks.resetLiveRoomState)
        m_hooks.resetLiveRoomState();
    if (m_hooks.loadPrintPreferences)
        m_hooks.loadPrintPreferences(id);
    // After the preferences: a cleared bid countdown shows the wait just loaded.
    resetLiveRounds();
    if (m_hooks.resetRoomPrintConfigState)
        m_hooks.resetRoomPrintConfigState();
    refreshRoomList();
    Q_EMIT roomSwitched(id);
    loadConfigurationFor(id);
}

void LiveRoomViewModel::applyDeferredRoomSelectionIfPossible()
{
    const QString id = m_deferredRoomSelectionId.trimmed();
    if (id.isEmpty() || isStarting() || isFinishingTerminal())
        return;
    m_deferredRoomSelectionId.clear();
    if (!activeRoomId().isEmpty())
        return; // the page stays on the live's room
    for (const RoomListItem &room : std::as_const(m_rooms)) {
        if (room.id && *room.id == id) {
            m_activeLiveType = PlatformCatalog::platformTab(room);
            m_searchText.clear();
            selectRoom(room);
            refreshRoomList();
            return;
        }
    }
}

void LiveRoomViewModel::applyPendingLiveRoomSelection()
{
    // Read and consumed in one step: two overlapping calls cannot both act on a request.
    if (!m_appState)
        return;
    const QString id = m_appState->pendingLiveRoomSelectionId().trimmed();
    if (id.isEmpty())
        return;
    const RoomListItem *found = nullptr;
    for (const RoomListItem &room : std::as_const(m_rooms)) {
        if (room.id && *room.id == id) {
            found = &room;
            break;
        }
    }
    if (!found)
        return; // stays pending until a list holds the room
    const RoomListItem room = *found;
    m_appState->consumeLiveRoomSelection(id);
    if (!activeRoomId().isEmpty() && activeRoomId() != id) {
        showToast(endLiveFirstMessage);
        return;
    }
    m_activeLiveType = PlatformCatalog::platformTab(room);
    m_searchText.clear();
    if (LiveRoomNavigationPolicy::preservesActiveSession(activeRoomId(), id, liveRecordId()))
        m_selectedRoom = room;
    else
        selectRoom(room);
    refreshRoomList();
}

void LiveRoomViewModel::activate() { setPageActive(true); }

void LiveRoomViewModel::setPageActive(bool active)
{
    const bool wasActive = m_pageActive;
    m_pageActive = active;
    m_ownActivation->setActive(active);
    if (m_runtime) {
        if (active && !wasActive)
            m_runtime->pageAppeared();
        m_runtime->setPageActive(active);
    }
    if (!m_appState || m_appState->currentUserId().isEmpty())
        return;
    if (!wasActive || !m_hasLoaded)
        m_activation->activeChanged(active);
}

void LiveRoomViewModel::reloadRooms()
{
    auto task = loadRooms(true);
    Q_UNUSED(task);
}

void LiveRoomViewModel::selectRoomAt(int row)
{
    const QList<RoomListItem> &shown = m_roomList->rooms();
    if (row >= 0 && row < shown.size())
        selectRoom(shown.at(row));
}

void LiveRoomViewModel::setLiveType(const QString &liveType)
{
    if (!activeRoomId().isEmpty() || isStarting() || isFinishingTerminal()) {
        showToast(endLiveFirstPlatformMessage);
        return;
    }
    m_activeLiveType = liveType;
    m_selectedRoom.reset();
    m_comments->clear();
    resetTabLiveState();
    const QList<RoomListItem> shown = filteredRooms();
    if (!shown.isEmpty()) {
        selectRoom(shown.first());
    } else if (m_hooks.resetRoomPrintConfigState) {
        m_hooks.resetRoomPrintConfigState();
    }
    refreshRoomList();
}

bool LiveRoomViewModel::openRoomSettings(int row)
{
    const QList<RoomListItem> &shown = m_roomList->rooms();
    if (row < 0 || row >= shown.size())
        return false;
    const QString id = LiveRoomListRules::idOf(shown.at(row));
    if (id.isEmpty() || !m_appState) {
        showToast(missingRoomIdMessage);
        return false;
    }
    m_appState->pendingSettingsDestination = AppSettingsDestination{AppSettingsDestination::Room{id}};
    return true;
}

void LiveRoomViewModel::addRoomPressed()
{
    // The room-adding sheet comes with its own page; until then the button says so.
    showToast(addRoomUnavailableNotice);
}

QString LiveRoomViewModel::settingsToolTip(const QString &displayName)
{
    static const QString pattern = QStringLiteral("打开“{0}”的直播间配置");
    return AppText::fill(pattern, {displayName});
}

void LiveRoomViewModel::hoverRoom(const QString &key)
{
    if (m_hoveredRoomKey == key)
        return;
    m_hoveredRoomKey = key;
    Q_EMIT hoveredRoomKeyChanged();
}

void LiveRoomViewModel::leaveRoom(const QString &key)
{
    // Leaving a row that is no longer the hovered one leaves the other row's hover alone.
    if (m_hoveredRoomKey != key)
        return;
    m_hoveredRoomKey.clear();
    Q_EMIT hoveredRoomKeyChanged();
}

QObject *LiveRoomViewModel::liveRoomStateObject() const { return m_liveRoomState.data(); }
