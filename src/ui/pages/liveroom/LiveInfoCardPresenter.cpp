/*
 * Turns the selected room and the state of its live into what one card shows: texts, colour roles,
 * a picture address and which of two buttons are enabled. Signals from the page's view model and
 * from its state object lead to refresh(), which gathers a fresh input, lets the static describe()
 * derive the view from it, stores the result and emits changed() only when something shown
 * differs. followState() keeps the subscription on the state object the view model currently hands
 * out. Button presses go the other way, to the view model, and are gated by the view stored at the
 * last refresh.
 */
#include "LiveInfoCardPresenter.h"

#include "LiveRoomRules.h"
#include "core/AppText.h"
#include "live/LiveRoomState.h"
#include "live/session/LiveConnectionKeeper.h"
#include "live/session/LiveSessionSupport.h"

const QString LiveInfoCardPresenter::noRoomTitle = QStringLiteral("请选择直播间");
const QString LiveInfoCardPresenter::platformLinePrefixText = QStringLiteral("平台：");
const QString LiveInfoCardPresenter::clientNotStartedText = QStringLiteral("客户端未开始");
const QString LiveInfoCardPresenter::broadcastConfirmedText = QStringLiteral("已确认开播");
const QString LiveInfoCardPresenter::platformNotLiveText = QStringLiteral("平台未开播");
const QString LiveInfoCardPresenter::statusUnavailableText = QStringLiteral("状态暂不可用");
const QString LiveInfoCardPresenter::verifyingText = QStringLiteral("正在校验");
const QString LiveInfoCardPresenter::reconnectingText = QStringLiteral("弹幕重连中");
const QString LiveInfoCardPresenter::reconnectingAttemptTemplate = QStringLiteral("弹幕重连中（{0}/{1}）");
const QString LiveInfoCardPresenter::readyText = QStringLiteral("弹幕已就绪");
const QString LiveInfoCardPresenter::connectingText = QStringLiteral("正在连接弹幕");
const QString LiveInfoCardPresenter::connectFailedText = QStringLiteral("弹幕连接失败");
const QString LiveInfoCardPresenter::disconnectedText = QStringLiteral("弹幕已断开");
const QString LiveInfoCardPresenter::notConnectedText = QStringLiteral("弹幕未连接");
const QString LiveInfoCardPresenter::startLiveTitle = QStringLiteral("开始直播");
const QString LiveInfoCardPresenter::finishLiveTitle = QStringLiteral("结束直播");
const QString LiveInfoCardPresenter::reconnectTitle = QStringLiteral("重连弹幕");
const QString LiveInfoCardPresenter::overlayVerifyingTitle = QStringLiteral("正在校验直播状态…");
// The first character written as an escape: a marker that is matched, never shown, so it has no
// catalog entry.
const QString LiveInfoCardPresenter::reconnectAttemptPrefix = QStringLiteral("\u7B2C ");

namespace {
constexpr LiveStatusRole::Role kSuccess = LiveStatusRole::Success;
constexpr LiveStatusRole::Role kAccent = LiveStatusRole::Accent;
constexpr LiveStatusRole::Role kDanger = LiveStatusRole::Danger;
constexpr LiveStatusRole::Role kMuted = LiveStatusRole::Muted;
// Between the platform label and the room's identity.
const QString kIdeographicSpace = QStringLiteral("\u3000");

// The status is optional, and an empty optional never equals a value, so a room whose broadcast
// status is not known yet counts as not living.
bool isLiving(const LiveInfoCardInput &input)
{
    return input.platformBroadcastStatus == PlatformBroadcastStatus::living;
}

// Only a web address is loaded as the room's picture; anything else shows the initial.
QUrl pictureUrl(const std::optional<QString> &text)
{
    if (!text)
        return {};
    // Trimmed first because strict parsing rejects an address with stray spaces around it. The
    // host test below also refuses text that has a web scheme but names no server.
    const QUrl url(text->trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"https" && scheme != u"http"))
        return {};
    return url;
}
} // namespace

LiveInfoCardPresenter::LiveInfoCardPresenter(QObject *parent) : QObject(parent) {}

// The order of the tests sets the precedence: no room beats everything, a known broadcast status
// beats a running check, and the check text shows only while no status is known. With a room,
// status living and isStarting true, the line reads as confirmed, not as verifying.
QString LiveInfoCardPresenter::platformStatusTextFor(const LiveInfoCardInput &input)
{
    if (!input.hasRoom)
        return clientNotStartedText;
    if (input.platformBroadcastStatus) {
        switch (*input.platformBroadcastStatus) {
        case PlatformBroadcastStatus::living:
            return broadcastConfirmedText;
        case PlatformBroadcastStatus::notLiving:
            return platformNotLiveText;
        case PlatformBroadcastStatus::unknown:
            return statusUnavailableText;
        }
    }
    // A start that is already being finished no longer counts as verifying, but a socket refresh
    // does, whether or not a finish is running.
    if ((input.isStarting && !input.isFinishingTerminal) || input.isRefreshingSocket)
        return verifyingText;
    return clientNotStartedText;
}

bool LiveInfoCardPresenter::isReconnecting(const LiveInfoCardInput &input)
{
    // A reconnect attempt reads as one even while its previous try ended in an error.
    if (input.roomStatusText.startsWith(reconnectAttemptPrefix))
        return true;
    // The attempt itself writes its steps' texts over the attempt's own ("正在校验直播状态" while it
    // checks the room): the count, kept through the ladder, still says a reconnect runs.
    return input.reconnectCount > 0 && input.socketStatus != LiveSocketStatus::Open &&
           input.roomStatusText != LiveSessionSupport::reconnectFailedText;
}

// Reconnecting is tested before the socket status, because during a reconnect the socket may be
// closed, connecting or in error, and each of those would otherwise show its own text and hide the
// attempt.
QString LiveInfoCardPresenter::commentStatusTextFor(const LiveInfoCardInput &input)
{
    const LiveSocketStatus status = input.socketStatus;
    if (isReconnecting(input)) {
        const int attempts = LiveConnectionKeeper::maximumReconnects;
        // The attempt prefix alone can make isReconnecting() true while the count is still 0, so a
        // count outside 1 to the maximum gets the text without numbers. A count of 2 fills the
        // template as 2 over the maximum.
        if (input.reconnectCount < 1 || input.reconnectCount > attempts)
            return reconnectingText;
        return AppText::fill(reconnectingAttemptTemplate,
                             {QString::number(input.reconnectCount), QString::number(attempts)});
    }
    if (status == LiveSocketStatus::Open)
        return readyText;
    if (status == LiveSocketStatus::Connecting)
        return connectingText;
    // A start that failed keeps its reason in view (a missing browser says what to install).
    if (status == LiveSocketStatus::Error)
        return !input.roomStatusText.isEmpty() && input.roomStatusText == input.errorText ? input.roomStatusText
                                                                                          : connectFailedText;
    if (status == LiveSocketStatus::Closed)
        return disconnectedText;
    return notConnectedText;
}

// Looks at the socket alone, so text and colour are decided separately: a reconnect whose socket
// is closed shows the reconnecting text in the muted role, and one whose last try failed shows it
// in the danger role.
LiveStatusRole::Role LiveInfoCardPresenter::socketStatusColorRole(LiveSocketStatus socketStatus)
{
    if (socketStatus == LiveSocketStatus::Open)
        return kSuccess;
    if (socketStatus == LiveSocketStatus::Connecting)
        return kAccent;
    if (socketStatus == LiveSocketStatus::Error)
        return kDanger;
    return kMuted;
}

LiveInfoCardView LiveInfoCardPresenter::describe(const LiveInfoCardInput &input)
{
    LiveInfoCardView view;
    view.platformStatusText = platformStatusTextFor(input);
    // A confirmed broadcast takes the same danger role as a socket error; here it marks a live
    // that is on, and every other platform status is muted.
    view.platformStatusRole = isLiving(input) ? kDanger : kMuted;
    view.platformStatusShowsDot = isLiving(input);
    view.commentStatusText = commentStatusTextFor(input);
    view.commentStatusRole = socketStatusColorRole(input.socketStatus);
    view.commentStatusShowsDot = input.socketStatus == LiveSocketStatus::Open;
    // Starting and finishing each block both buttons, so neither operation can be overlapped by a
    // second start, a finish or a reconnect from this card.
    const bool operationRunning = input.isStarting || input.isFinishingTerminal;
    view.liveButtonTitle = input.isSelectedRoomActive ? finishLiveTitle : startLiveTitle;
    view.liveButtonEnabled = input.hasRoom && !operationRunning;
    // Only the live's own room reconnects: the connection is made for the selected room, so a
    // reconnect from another room would attach that room's comments to this live.
    view.reconnectEnabled = input.hasRoom && input.isSelectedRoomActive && !input.liveRecordId.isEmpty() &&
                            input.socketStatus != LiveSocketStatus::Connecting &&
                            !input.isRefreshingSocket && !operationRunning;
    // Only this flag says whether the overlay is up. Its title is filled in on every call, and its
    // subtitle only once the broadcast is confirmed, when the comment connection is what remains
    // to wait for.
    view.showsStartOverlay = input.isStarting;
    view.startOverlayTitle = isLiving(input) ? broadcastConfirmedText : overlayVerifyingTitle;
    if (isLiving(input))
        view.startOverlaySubtitle = input.socketStatus == LiveSocketStatus::Open ? readyText : connectingText;
    return view;
}

QStringList LiveInfoCardPresenter::platformStatusTexts()
{
    return {clientNotStartedText, broadcastConfirmedText, platformNotLiveText, statusUnavailableText, verifyingText};
}

// The count stands at the maximum in both places, so the sample has at least as many digits as any
// attempt that commentStatusTextFor() numbers. The reason of a failed start is not among these,
// since it comes from the input and not from a constant.
QStringList LiveInfoCardPresenter::commentStatusTexts()
{
    const QString last = QString::number(LiveConnectionKeeper::maximumReconnects);
    return {reconnectingText, AppText::fill(reconnectingAttemptTemplate, {last, last}), readyText, connectingText,
            connectFailedText, disconnectedText, notConnectedText};
}

// Templates are listed unfilled here, unlike in commentStatusTexts(), which returns the reconnect
// text with its numbers in place.
QStringList LiveInfoCardPresenter::shownTexts()
{
    // The platform line is looked up whole, through the prefix's template.
    return {noRoomTitle,          platformLinePrefixText + QStringLiteral("{0}"),
            clientNotStartedText, broadcastConfirmedText,
            platformNotLiveText,  statusUnavailableText,
            verifyingText,        reconnectingText,
            reconnectingAttemptTemplate,
            readyText,            connectingText,
            connectFailedText,    disconnectedText,
            notConnectedText,     startLiveTitle,
            finishLiveTitle,      reconnectTitle,
            overlayVerifyingTitle};
}

void LiveInfoCardPresenter::setViewModel(LiveRoomViewModel *viewModel)
{
    if (m_viewModel == viewModel)
        return;
    if (m_viewModel)
        disconnect(m_viewModel, nullptr, this, nullptr);
    m_viewModel = viewModel;
    if (m_viewModel) {
        connect(m_viewModel, &LiveRoomViewModel::roomsChanged, this, &LiveInfoCardPresenter::refresh);
        connect(m_viewModel, &LiveRoomViewModel::liveStateChanged, this, &LiveInfoCardPresenter::refresh);
        connect(m_viewModel, &LiveRoomViewModel::liveRoomStateChanged, this, &LiveInfoCardPresenter::followState);
    }
    // Emitted before followState(), so a directly connected handler still reads the previous
    // page's title and view; the values of the new page arrive with the refresh that follows.
    Q_EMIT viewModelChanged();
    followState();
}

void LiveInfoCardPresenter::followState()
{
    // Without a view model, or when its object is of another type, this is null and refresh()
    // leaves the connection fields at their defaults.
    auto *state = m_viewModel ? qobject_cast<LiveRoomState *>(m_viewModel->liveRoomStateObject()) : nullptr;
    // Subscribing only on a change matters: connecting again to the same object would run
    // refresh() once more per signal with each call. The old object is disconnected before the
    // pointer is replaced, otherwise it would go on triggering refreshes.
    if (state != m_state) {
        if (m_state)
            disconnect(m_state, nullptr, this, nullptr);
        m_state = state;
        if (m_state)
            connect(m_state, &LiveRoomState::sessionChanged, this, &LiveInfoCardPresenter::refresh);
    }
    // Runs even when the state object is unchanged, because setViewModel() relies on it to pick up
    // the new page's room.
    refresh();
}

QString LiveInfoCardPresenter::title() const { return m_input.hasRoom ? m_title : noRoomTitle; }

void LiveInfoCardPresenter::refresh()
{
    // Everything starts from defaults, so with no view model the card falls back to its no-room
    // form instead of keeping the previous room's values.
    LiveInfoCardInput input;
    QString title;
    bool titleIsPlaceholder = false;
    QUrl picture;
    QString initial;
    QString detail;
    if (const LiveRoomViewModel *page = m_viewModel) {
        input.hasRoom = page->hasSelectedRoom();
        input.isSelectedRoomActive = page->isSelectedRoomActive();
        input.liveRecordId = page->liveRecordId();
        input.isStarting = page->isStarting();
        input.isFinishingTerminal = page->isFinishingTerminal();
        detail = platformLinePrefixText + page->activePlatformLabel();
        if (const std::optional<RoomListItem> &room = page->selectedRoom()) {
            title = room->displayName();
            titleIsPlaceholder = room->isNameless();
            picture = pictureUrl(room->roomUrl);
            initial = PlatformCatalog::labelFor(room->liveType.value_or(QString())).left(1);
            // The separator is added only together with a summary, so the platform line never ends
            // in a bare space.
            if (const QString summary = room->identitySummary(); !summary.isEmpty())
                detail += kIdeographicSpace + summary;
        }
    }
    if (const LiveRoomState *state = m_state) {
        input.socketStatus = state->socketStatus;
        input.roomStatusText = state->roomStatusText;
        input.errorText = state->errorText();
        input.reconnectCount = state->reconnectCount;
        input.platformBroadcastStatus = state->platformBroadcastStatus;
        input.isRefreshingSocket = state->isRefreshingSocket;
    }
    LiveInfoCardView view = describe(input);
    // hasRoom is compared as well because title() chooses between the stored title and the
    // placeholder by it. Input that changes nothing shown, such as a different record id with the
    // same buttons enabled, is stored without a signal.
    const bool same = view == m_view && title == m_title && titleIsPlaceholder == m_titleIsPlaceholder && picture == m_roomPictureUrl && initial == m_roomInitial &&
                      detail == m_platformLine && input.hasRoom == m_input.hasRoom;
    // Stored only after the comparison, which needs the old members, and before changed() is
    // emitted, so a handler reads one complete new set.
    m_input = std::move(input);
    m_view = std::move(view);
    m_title = std::move(title);
    m_titleIsPlaceholder = titleIsPlaceholder;
    m_roomPictureUrl = std::move(picture);
    m_roomInitial = std::move(initial);
    m_platformLine = std::move(detail);
    if (!same)
        Q_EMIT changed();
}

void LiveInfoCardPresenter::pressLiveButton()
{
    // The stored flag is tested again here, so a press that arrives while a start or finish is
    // running does nothing.
    if (!m_viewModel || !m_view.liveButtonEnabled)
        return;
    // Decided when pressed, as the page stands then.
    if (m_viewModel->isSelectedRoomActive()) {
        m_viewModel->askToFinishLive();
        return;
    }
    // The returned task is neither awaited nor read here; the card follows the start through the
    // view model's signals.
    auto task = m_viewModel->startLive();
    Q_UNUSED(task);
}

void LiveInfoCardPresenter::pressReconnectButton()
{
    // Relies on the conditions describe() worked out at the last refresh, including that the
    // selected room is the live's own.
    if (m_viewModel && m_view.reconnectEnabled)
        m_viewModel->refreshSocket(false);
}
