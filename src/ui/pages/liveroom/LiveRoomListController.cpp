/*
 * Keeps the live room page's room list, its selection and its loading from the merchant's account.
 * The controller holds the full list, filters it by tab and search, and hands the result to the
 * model, which decides between a full reset and a refresh of marks. Page effects such as toasts,
 * preferences, configuration and ending a live go through the host interface. Loading is a
 * coroutine: a generation id and the account revision decide after suspensions whether its result
 * may still be used. Requests to select a room can be deferred during a start or finish, or stay
 * pending until a list contains the room.
 */
#include "LiveRoomListController.h"

#include "api/UserFacingErrorMapper.h"
#include "core/AppCancellation.h"
#include "services/DomainServices.h"

#include <QPointer>

#include <algorithm>

namespace {
const QString kRoomLoadFallback = QStringLiteral("直播间加载失败，请稍后重试");
} // namespace

const QString LiveRoomListController::missingUserMessage = QStringLiteral("缺少用户信息，请重新登录");
const QString LiveRoomListController::busySelectionMessage = QStringLiteral("正在校验或结束直播，请稍候");
const QString LiveRoomListController::endLiveFirstMessage = QStringLiteral("请先结束当前直播，再切换直播间");
const QString LiveRoomListController::endLiveFirstPlatformMessage = QStringLiteral("请先结束当前直播，再切换平台");
const QString LiveRoomListController::missingRoomIdMessage = QStringLiteral("当前直播间缺少 ID，无法打开配置");
const QString LiveRoomListController::liveRoomMissingNotice =
    QStringLiteral("直播中的直播间不在最新的直播间列表中，直播继续进行");
const QString LiveRoomListController::addRoomUnavailableNotice = QStringLiteral("添加直播间暂未开放");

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
        // Without a handle the platform's label is shown; a room without a platform is labelled as
        // type "0", the value the controller's tab starts with.
        return handle.isEmpty() ? PlatformCatalog::labelFor(room.liveType.value_or(QStringLiteral("0"))) : handle;
    }
    case PlatformInitialRole:
        return PlatformCatalog::labelFor(room.liveType.value_or(QString())).left(1);
    case RoomUrlRole:
        return room.roomUrl.value_or(QString());
    case HoverKeyRole:
        return LiveRoomListRules::roomHoverKey(room);
    case IsSelectedRole:
        // Both the flag and the non-empty id are needed: with no selection m_selectedId is empty,
        // and a room with an empty id would otherwise match it.
        return m_hasSelection && !id.isEmpty() && room.id && *room.id == m_selectedId;
    case IsLiveRole:
        return LiveRoomListRules::isRoomLive(room, m_activeRoomId, m_liveRecordId);
    case NamelessRole:
        return room.isNameless();
    default:
        return {};
    }
}

QHash<int, QByteArray> LiveRoomListModel::roleNames() const
{
    // These names are what QML delegates bind to, so a renamed entry must be renamed in the views
    // too.
    return {{RoomIdRole, "roomId"},           {DisplayNameRole, "displayName"}, {SubtitleRole, "subtitle"},
            {PlatformInitialRole, "initial"}, {RoomUrlRole, "roomUrl"},         {HoverKeyRole, "hoverKey"},
            {IsSelectedRole, "isSelected"},   {IsLiveRole, "isLive"},           {NamelessRole, "nameless"}};
}

namespace {
// Compares by position, so the same rooms in another order count as changed: ids 1, 2 against 2, 1
// give false. apply() discards the new list when this returns true, so a further room field shown
// by data() must be compared here as well, or its changes would not reach the view.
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
    // A selected room without an id counts as no selection, since rows are matched by id alone.
    const bool hasSelection = selected && selected->id;
    const QString selectedId = hasSelection ? *selected->id : QString();
    if (!sameRooms(rooms, m_rooms)) {
        // The rows and all marks change between begin and end of the reset, so views that read
        // again afterwards see one consistent state.
        beginResetModel();
        m_rooms = rooms;
        m_hasSelection = hasSelection;
        m_selectedId = selectedId;
        m_activeRoomId = activeRoomId;
        m_liveRecordId = liveRecordId;
        endResetModel();
        return;
    }
    // Nothing changed, so no signal is sent and the delegates are left alone.
    if (hasSelection == m_hasSelection && selectedId == m_selectedId && activeRoomId == m_activeRoomId &&
        liveRecordId == m_liveRecordId)
        return;
    m_hasSelection = hasSelection;
    m_selectedId = selectedId;
    m_activeRoomId = activeRoomId;
    m_liveRecordId = liveRecordId;
    // An empty list has no last row to name. With three rooms the signal covers rows 0 to 2 and
    // only the two roles that depend on the marks.
    if (!m_rooms.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rooms.size()) - 1), {IsSelectedRole, IsLiveRole});
}

// The host is kept by address and not owned: it must outlive the controller's use of it, or be
// replaced through setHost.
LiveRoomListController::LiveRoomListController(LiveRoomListHost &host, QObject *parent)
    : QObject(parent), m_host(&host), m_model(new LiveRoomListModel(this))
{
}

// Can be null, so callers check it before reading the account.
AppState *LiveRoomListController::appState() const { return m_host->appState(); }

// True while a live is being started or finished; room and tab changes are held back during that
// time. Without a live state nothing is busy.
bool LiveRoomListController::isBusy() const
{
    const LiveRoomState *live = m_host->liveState();
    return live && (live->isStarting || live->isFinishingTerminal);
}

std::optional<RoomListItem> LiveRoomListController::liveRoom() const
{
    return m_host->liveState() ? m_host->liveState()->liveRoom : std::nullopt;
}

QString LiveRoomListController::selectedLiveType() const
{
    return m_selectedRoom && m_selectedRoom->liveType ? *m_selectedRoom->liveType : m_activeLiveType;
}

// The model is updated before the host is told, so a host that reads the rows in its callback sees
// the new ones.
void LiveRoomListController::refresh()
{
    m_model->apply(filteredRooms(), m_selectedRoom, activeRoomId(), liveRecordId());
    m_host->roomListRefreshed();
}

void LiveRoomListController::setRooms(const QList<RoomListItem> &rooms)
{
    m_rooms = rooms;
    refresh();
}

void LiveRoomListController::setSelectedRoom(const std::optional<RoomListItem> &room)
{
    m_selectedRoom = room;
    refresh();
}

// Setting false makes the next unforced loadRooms read the list again.
void LiveRoomListController::setHasLoaded(bool loaded)
{
    m_hasLoaded = loaded;
    m_host->roomsChanged();
}

void LiveRoomListController::dismissAddRoom()
{
    m_isAddingRoom = false;
    m_host->roomsChanged();
}

// The new generation comes first in effect: a load still waiting for its answer finds itself
// outdated and stores nothing. The tab and the search text are kept.
void LiveRoomListController::resetForAccountChange()
{
    m_roomListLoadGeneration = QUuid::createUuid();
    m_rooms.clear();
    m_selectedRoom.reset();
    m_hasLoaded = false;
    m_roomLoadFailed = false;
    m_hasLoadedRoomsSuccessfully = false;
    // The load under way, if any, is no longer current and will not end the spinner itself.
    m_isLoadingRooms = false;
    m_host->resetRoomPrintConfigState();
}

QList<RoomListItem> LiveRoomListController::filteredRooms() const
{
    QList<RoomListItem> rooms = m_rooms;
    // The running live's room stays listed even when the service's latest list lacks it.
    if (const std::optional<RoomListItem> live = liveRoom(); live && live->id) {
        const bool listed =
            std::any_of(rooms.cbegin(), rooms.cend(), [&](const RoomListItem &room) { return room.id == live->id; });
        // The added room still passes through the tab and search filter below, like the others.
        if (!listed)
            rooms.prepend(*live);
    }
    return LiveRoomListRules::filteredRooms(rooms, m_activeLiveType, m_searchText);
}

QString LiveRoomListController::activePlatformLabel() const
{
    if (m_selectedRoom && m_selectedRoom->liveType)
        return PlatformCatalog::labelFor(*m_selectedRoom->liveType);
    return PlatformCatalog::labelFor(m_activeLiveType);
}

// A matching id is not enough, a live record must exist too: room "7" with active room "7" and an
// empty record id gives false. The check for an empty id keeps a room without one from matching
// the empty active id when no live runs.
bool LiveRoomListController::isSelectedRoomActive() const
{
    return m_selectedRoom && m_selectedRoom->id && !m_selectedRoom->id->isEmpty() &&
           *m_selectedRoom->id == activeRoomId() && !liveRecordId().isEmpty();
}

void LiveRoomListController::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    refresh();
}

// Starts the load without waiting for it. The coroutine goes on after the task object is gone, and
// nothing here learns when it ends.
void LiveRoomListController::loadConfigurationFor(const QString &roomId)
{
    auto task = m_host->loadRoomPrintConfig(roomId);
    Q_UNUSED(task);
}

// Reads the rooms, reconciles them with a running live, restores or chooses the selection, then
// ends the loading state. The controller may be destroyed or a newer load may start during a
// suspension, so self is checked after each co_await before a member is touched.
QCoro::Task<void> LiveRoomListController::loadRooms(bool force, CancellationToken cancellation)
{
    // A finished load, even a failed one, satisfies later unforced calls; only force or a reset
    // flag reads again.
    if (!force && m_hasLoaded)
        co_return;
    const QString userId = appState() ? appState()->currentUserId() : QString();
    if (userId.isEmpty()) {
        m_host->setErrorText(missingUserMessage);
        co_return;
    }
    const QUuid generation = QUuid::createUuid();
    // From here on an older load still under way is no longer current and leaves the flags to this
    // one.
    m_roomListLoadGeneration = generation;
    // Remembered so that rooms fetched for one account are not stored after a switch to another.
    const qint64 accountRevision = appState()->accountRevision();
    m_isLoadingRooms = true;
    m_host->setErrorText(QString());
    m_host->roomsChanged();

    QPointer<LiveRoomListController> self(this);
    const auto isCurrent = [&] { return self && m_roomListLoadGeneration == generation; };
    const auto accountChanged = [&] { return !appState() || appState()->accountRevision() != accountRevision; };
    // Marks the page as loaded, unless a newer load has taken over.
    const auto endLoad = [&] {
        if (isCurrent()) {
            m_isLoadingRooms = false;
            m_hasLoaded = true;
            refresh();
        }
    };
    // Ends the spinner but leaves m_hasLoaded as it was, so a dropped first load can be repeated
    // without force.
    const auto dropLoad = [&] {
        if (isCurrent()) {
            m_isLoadingRooms = false;
            refresh();
        }
    };

    QList<RoomListItem> list;
    std::exception_ptr failure;
    try {
        // The local shared_ptr keeps the source alive across the await, even when setDirectory
        // replaces it meanwhile.
        if (const std::shared_ptr<LiveRoomDirectory> directory = m_directory) {
            auto request = directory->rooms(userId);
            list = co_await std::move(request);
        } else {
            const LiveRoomsService service(appState()->makeAPIClient());
            auto request = service.queryRoomsByUserId(userId);
            list = co_await std::move(request);
        }
    } catch (...) {
        // The failure is only stored here and handled further down, because the controller must
        // first be known to exist.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // Only a real failure of the current load for the same account is shown. A cancellation or
        // an account change ends quietly through dropLoad, which does nothing when a newer load is
        // running.
        if (isCurrent() && !accountChanged() && !AppCancellation::isCancellation(failure) &&
            !cancellation.isCancelled()) {
            m_roomLoadFailed = true;
            m_host->setErrorText(UserFacingErrorMapper::message(failure, kRoomLoadFallback));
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
        // The check above assumes no confirmed deletion and only finds out whether the live's room
        // needs attention. The rule is asked again below with the actual answer.
        const QString roomId = activeRoomId();
        bool confirmed = false;
        try {
            // Confirmed when this application deleted it last.
            confirmed = appState() && appState()->lastDeletedRoomId == roomId;
        } catch (...) {
            confirmed = false; // an unanswered question never ends a live
        }
        if (!self)
            co_return;
        // The active room is read anew, and the confirmed flag now lets the rule choose between
        // ending the live and a mere notice.
        const LostLiveRoomDecision decision =
            LiveRoomListRules::lostLiveRoomDecision(activeRoomId(), list, true, confirmed);
        if (decision == LostLiveRoomDecision::finish) {
            auto finish = m_host->finishLive();
            co_await std::move(finish);
            if (!self)
                co_return;
        } else if (decision == LostLiveRoomDecision::notice) {
            m_host->showToast(liveRoomMissingNotice);
        }
        // Ending the live may have suspended this load for a while, so cancellation, generation
        // and account are checked again before the list is stored.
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

    // Taken before the list is replaced. The selection is then looked up again by id, so it
    // carries the new list's fields, or is dropped when the id is no longer listed.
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
    // Runs once the new rooms are stored, because the request is matched against them, and before
    // the default choice below, so a requested room wins over the first one.
    applyPendingLiveRoomSelection();
    // A selection that survived the load skips this block, so its configuration is not read again
    // here.
    if (!m_selectedRoom) {
        m_host->clearPlatformBroadcastStatus();
        m_host->resetRoomPrintConfigState();
        const QList<RoomListItem> shown = filteredRooms();
        // The first room of the current tab and search becomes the default; with none shown the
        // page stays without a selection.
        if (!shown.isEmpty())
            m_selectedRoom = shown.first();
        // Drawn before the configuration is awaited, so the list appears without waiting for it.
        refresh();
        if (m_selectedRoom && m_selectedRoom->id) {
            const QString roomId = *m_selectedRoom->id;
            m_host->loadPrintPreferences(roomId);
            auto config = m_host->loadRoomPrintConfig(roomId);
            co_await std::move(config);
            if (!self)
                co_return;
        }
        if (cancellation.isCancelled()) {
            dropLoad();
            co_return;
        }
    }
    // Has no effect if a newer load began while the configuration was being read.
    endLoad();
}

// Defers, refuses, merely reselects or fully switches, in that order of checks. Only the full
// switch clears the old room's data and loads the new room's.
void LiveRoomListController::selectRoom(const RoomListItem &room)
{
    const QString id = LiveRoomListRules::idOf(room);
    if (isBusy()) {
        // Only the id is kept; applyDeferredRoomSelectionIfPossible looks the room up again, as
        // the list may have changed by then.
        m_deferredRoomSelectionId = id;
        m_host->showToast(busySelectionMessage);
        return;
    }
    // A choice made now replaces an older deferred one.
    m_deferredRoomSelectionId.clear();
    // With a live in room "5", choosing room "8" is refused, and so is a room without an id.
    if (!activeRoomId().isEmpty() && (!room.id || *room.id != activeRoomId())) {
        m_host->showToast(endLiveFirstMessage);
        return;
    }
    // Where the policy preserves the session, only the selection moves: the rounds, preferences
    // and configuration on the page stay untouched.
    if (LiveRoomNavigationPolicy::preservesActiveSession(activeRoomId(), id, liveRecordId())) {
        m_selectedRoom = room;
        refresh();
        return;
    }
    // The selection is set before the host calls, so a host that asks for the selected room
    // already gets the new one.
    m_selectedRoom = room;
    m_host->roomLeft(false);
    m_host->loadPrintPreferences(id);
    // After the preferences: a cleared bid countdown shows the wait just loaded.
    m_host->resetLiveRounds();
    m_host->resetRoomPrintConfigState();
    refresh();
    // Sent after the old state is reset and before the new configuration is requested. The local
    // id is used from here on, because `room` may refer to a row in the model, which the refresh
    // can replace.
    Q_EMIT roomSwitched(id);
    loadConfigurationFor(id);
}

// Carries out the choice stored by selectRoom during a start or finish. While the page is still
// busy the id is kept for a later call.
void LiveRoomListController::applyDeferredRoomSelectionIfPossible()
{
    const QString id = m_deferredRoomSelectionId.trimmed();
    if (id.isEmpty() || isBusy())
        return;
    // Cleared before the remaining checks, so a request that is refused or whose room is no longer
    // listed is not tried again.
    m_deferredRoomSelectionId.clear();
    if (!activeRoomId().isEmpty())
        return; // the page stays on the live's room
    for (const RoomListItem &room : std::as_const(m_rooms)) {
        if (room.id && *room.id == id) {
            // The tab follows the room and the search is emptied, so that the chosen room is not
            // filtered out of the list.
            m_activeLiveType = PlatformCatalog::platformTab(room);
            m_searchText.clear();
            selectRoom(room);
            refresh();
            return;
        }
    }
}

// Acts on a selection requested through the application state, such as one made before the rooms
// were loaded.
void LiveRoomListController::applyPendingLiveRoomSelection()
{
    // Read and consumed in one step: two overlapping calls cannot both act on a request.
    if (!appState())
        return;
    const QString id = appState()->pendingLiveRoomSelectionId().trimmed();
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
    // Copied because `found` points into m_rooms, and the calls below reach host code that could
    // replace that list.
    const RoomListItem room = *found;
    // Consumed before the check for another live, so a refused request shows its toast once and
    // does not return with the next load.
    appState()->consumeLiveRoomSelection(id);
    if (!activeRoomId().isEmpty() && activeRoomId() != id) {
        m_host->showToast(endLiveFirstMessage);
        return;
    }
    m_activeLiveType = PlatformCatalog::platformTab(room);
    m_searchText.clear();
    if (LiveRoomNavigationPolicy::preservesActiveSession(activeRoomId(), id, liveRecordId()))
        m_selectedRoom = room;
    else
        selectRoom(room);
    // The tab and search changed above even if selectRoom returned early, so the list is drawn in
    // either case.
    refresh();
}

void LiveRoomListController::selectRoomAt(int row)
{
    // The row counts within the filtered rows on screen, not within m_rooms; a row outside them is
    // ignored.
    const QList<RoomListItem> &shown = m_model->rooms();
    if (row >= 0 && row < shown.size())
        selectRoom(shown.at(row));
}

void LiveRoomListController::setLiveType(const QString &liveType)
{
    if (!activeRoomId().isEmpty() || isBusy()) {
        m_host->showToast(endLiveFirstPlatformMessage);
        return;
    }
    // Must be set before filteredRooms below, which reads it to find the new tab's rooms.
    m_activeLiveType = liveType;
    m_selectedRoom.reset();
    m_host->roomLeft(true);
    const QList<RoomListItem> shown = filteredRooms();
    if (!shown.isEmpty()) {
        // Selecting the first room also resets the old configuration and loads the new one; an
        // empty tab needs the reset done separately.
        selectRoom(shown.first());
    } else {
        m_host->resetRoomPrintConfigState();
    }
    refresh();
}

// Only stores the destination. The caller opens the settings route when this returns true.
bool LiveRoomListController::openRoomSettings(int row)
{
    const QList<RoomListItem> &shown = m_model->rooms();
    if (row < 0 || row >= shown.size())
        return false;
    const QString id = LiveRoomListRules::idOf(shown.at(row));
    if (id.isEmpty() || !appState()) {
        m_host->showToast(missingRoomIdMessage);
        return false;
    }
    appState()->setPendingSettingsDestination(AppSettingsDestination{AppSettingsDestination::Room{id}});
    return true;
}

void LiveRoomListController::hoverRoom(const QString &key)
{
    // Repeated events for the same row send no signal.
    if (m_hoveredRoomKey == key)
        return;
    m_hoveredRoomKey = key;
    Q_EMIT hoveredRoomKeyChanged();
}

void LiveRoomListController::leaveRoom(const QString &key)
{
    // Leaving a row that is no longer the hovered one leaves the other row's hover alone.
    if (m_hoveredRoomKey != key)
        return;
    m_hoveredRoomKey.clear();
    Q_EMIT hoveredRoomKeyChanged();
}

// Takes the id by value, since the coroutine can outlive the caller's string.
QCoro::Task<void> LiveRoomListController::handleRoomListInvalidation(QString deletedRoomId)
{
    QPointer<LiveRoomListController> self(this);
    // Ids are compared as the service wrote them.
    if (!deletedRoomId.isEmpty() && deletedRoomId == activeRoomId()) {
        // The live's own room is gone: the live ends first (a failure is reported by the finish
        // itself), then the list is read again all the same.
        auto finish = m_host->finishLive();
        co_await std::move(finish);
        if (!self)
            co_return;
        auto reload = loadRooms(true);
        co_await std::move(reload);
        co_return;
    }
    if (m_selectedRoom && m_selectedRoom->id && *m_selectedRoom->id == deletedRoomId) {
        // Cleared before the reload, so the deleted room is not shown as selected while the new
        // list is awaited.
        m_selectedRoom.reset();
        refresh();
    }
    // With nothing selected the load selects the first room of the tab.
    auto reload = loadRooms(true);
    co_await std::move(reload);
}

// Reloads the selected room's configuration if the saved one concerns it. Before a load has
// finished there is nothing to refresh.
void LiveRoomListController::handleRoomConfigurationChange()
{
    if (!m_hasLoaded || !appState() || !m_selectedRoom || !m_selectedRoom->id)
        return;
    const QString roomId = *m_selectedRoom->id;
    // With room "8" selected, a save for "5" is ignored, while one for "8" or with an empty id
    // reloads.
    const QString configured = appState()->lastConfiguredRoomId();
    // An empty id stands for resources all rooms share.
    if (!configured.isEmpty() && configured != roomId)
        return;
    loadConfigurationFor(roomId);
}
