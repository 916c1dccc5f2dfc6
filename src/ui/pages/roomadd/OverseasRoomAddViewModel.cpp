/*
 * Holds the state of the room adding sheet and runs its two operations, finding the account's own
 * Facebook lives and saving a room. primaryAction chooses between them: in own-live mode with an
 * empty list it discovers, otherwise it adds. Each operation raises m_busy, stores a fresh token
 * in m_operation and detaches a coroutine, which writes its outcome back and lowers m_busy at the
 * end. While m_busy is up, the input, platform, mode and selection setters do nothing. Titles,
 * hints and row data are computed from these fields on each read, and a single stateChanged signal
 * refreshes them together.
 */
#include "OverseasRoomAddViewModel.h"

#include "app/BrandAssets.h"
#include "capture/facebook/FacebookEndpoints.h"
#include "core/AppCancellation.h"
#include "core/AppText.h"
#include "core/DetachedTask.h"
#include "core/CommentError.h"

#include <QDir>

#include <algorithm>

const QString OverseasRoomAddViewModel::incompleteDiscoveryMessage =
    QStringLiteral("部分主页未能完成查询，仅显示已确认权限的直播；可重新查询。");

namespace {
const QString kTikTok = QStringLiteral("tiktok");
const QString kShopee = QStringLiteral("shopee");
const QString kFacebook = QStringLiteral("facebook");
const QString kLink = QStringLiteral("link");
const QString kMine = QStringLiteral("mine");
// Serves as the subtitle before a query as well as during one.
const QString kSearching = QStringLiteral("只显示本人或有管理权限的公共主页正在进行的直播。");
} // namespace

// Without a resource bundle the path stays empty, and platformLogo then answers with an empty
// address.
OverseasRoomAddViewModel::OverseasRoomAddViewModel(QObject *parent)
    : QObject(parent), m_logoBundle(CorvaneBrandAssets::resourceBundlePath().value_or(QString()))
{
    setHooks({});
}

OverseasRoomAddViewModel::~OverseasRoomAddViewModel()
{
    // However the sheet went away, its operation goes with it.
    if (m_operation)
        m_operation->cancel();
}

// Replaces both hooks together; one left empty goes back to the standard one, even if an earlier
// call had set it.
void OverseasRoomAddViewModel::setHooks(Hooks hooks)
{
    if (!hooks.receivers)
        hooks.receivers = OverseasRoomService::standardReceivers();
    if (!hooks.discovery)
        hooks.discovery = OverseasRoomService::standardDiscovery();
    m_hooks = std::move(hooks);
}

void OverseasRoomAddViewModel::setAppState(AppState *state)
{
    if (m_appState == state)
        return;
    // Takes effect from the next add: one already running has made its API client from the earlier
    // state.
    m_appState = state;
    Q_EMIT appStateChanged();
}

void OverseasRoomAddViewModel::setInput(const QString &text)
{
    // Edits during an operation are dropped. Setting the same text again returns early too, so it
    // does not wipe the error on display.
    if (m_busy || text == m_input)
        return;
    m_input = text;
    m_error.clear();
    changed();
}

QString OverseasRoomAddViewModel::platformCode(const QString &platform)
{
    if (platform == kFacebook)
        return QStringLiteral("7");
    if (platform == kShopee)
        return QStringLiteral("6");
    // TikTok ends here, and so does a platform name that has no case above.
    return QStringLiteral("0");
}

QString OverseasRoomAddViewModel::watchAddress(const QString &videoID)
{
    return FacebookEndpoints::current().watchURL(videoID);
}

int OverseasRoomAddViewModel::roomListHeightFor(int rooms)
{
    // One room gives 70 and two give 148; three would give 226 and are capped at 208.
    return rooms <= 0 ? 0 : std::min(208, 78 * rooms - 8);
}

// Both tests are needed, because choosePlatform leaves m_facebookMode alone: it can still be
// "mine" while TikTok is shown.
bool OverseasRoomAddViewModel::myLiveMode() const { return m_platform == kFacebook && m_facebookMode == kMine; }

std::optional<FacebookOwnedRoom> OverseasRoomAddViewModel::ownedRoom() const
{
    // Returns a copy, or nothing when the selected id is empty or not in the list.
    for (const FacebookOwnedRoom &room : m_ownedRooms)
        if (room.id == m_selectedOwnedID)
            return room;
    return std::nullopt;
}

QString OverseasRoomAddViewModel::effectiveInput() const
{
    // In own-live mode the typed text is ignored and the selected room's watch address takes its
    // place. With no selection the result is empty, which stops add().
    if (!myLiveMode())
        return m_input;
    const std::optional<FacebookOwnedRoom> room = ownedRoom();
    return room ? watchAddress(room->id) : QString();
}

bool OverseasRoomAddViewModel::confirmedEmpty() const
{
    // An empty list alone is not enough: a query that could not check every page leaves a
    // discovery message, and then the sheet must not claim that nothing is live.
    return m_hasQueried && !m_querying && m_ownedRooms.isEmpty() && m_error.isEmpty() && m_discoveryMessage.isEmpty();
}

QString OverseasRoomAddViewModel::primaryTitle() const
{
    // Tested before plain m_busy because a discovery raises both flags. Further down, the order
    // follows primaryAction, so the title names what a press will do.
    if (m_busy && m_querying)
        return QStringLiteral("正在查询我的直播…");
    if (m_busy)
        return QStringLiteral("正在查询并保存…");
    if (!myLiveMode())
        return QStringLiteral("查询并添加");
    if (!m_ownedRooms.isEmpty())
        return QStringLiteral("添加选中直播间");
    if (m_hasQueried)
        return QStringLiteral("重新查询");
    return QStringLiteral("查询我的直播");
}

bool OverseasRoomAddViewModel::primaryDisabled() const
{
    if (m_busy)
        return true;
    if (!myLiveMode())
        return m_input.trimmed().isEmpty();
    // With no rooms listed the button starts a query, which needs no selection, so it stays
    // enabled.
    if (m_ownedRooms.isEmpty())
        return false;
    return !ownedRoom().has_value();
}

QString OverseasRoomAddViewModel::linkTitle() const
{
    if (m_platform == kFacebook)
        return QStringLiteral("Facebook 直播视频链接");
    if (m_platform == kTikTok)
        return QStringLiteral("主播 ID 或主页链接");
    // The Shopee wording is also the fallback for other platform names, as it is in the
    // placeholder and the hint.
    return QStringLiteral("店铺主页或直播分享链接");
}

QString OverseasRoomAddViewModel::linkPlaceholder() const
{
    // An ellipsis stands in for the video id, so the example has the same form as the addresses
    // built for real rooms.
    if (m_platform == kFacebook)
        return watchAddress(QStringLiteral("…"));
    if (m_platform == kTikTok)
        return QStringLiteral("例如 nimbrel_live");
    return QStringLiteral("例如 shopee.sg/nimbrel.shop");
}

QString OverseasRoomAddViewModel::linkHint() const
{
    if (m_platform == kFacebook)
        return QStringLiteral("首次连接需登录 Facebook，本机记住登录，失效后再提示。每个直播视频单独添加。");
    if (m_platform == kTikTok)
        return QStringLiteral("添加后即可在这里开始直播、接收弹幕并扣数打印。");
    return QStringLiteral("请粘贴完整链接，以识别国家站点。添加一次后会保存主播身份，下次开播直接选择此直播间即可。");
}

QString OverseasRoomAddViewModel::emptyIcon() const
{
    if (m_querying)
        return QStringLiteral("magnifyingglass");
    if (confirmedEmpty())
        return QStringLiteral("video.slash");
    return QStringLiteral("person.crop.rectangle.stack");
}

QString OverseasRoomAddViewModel::emptyTitle() const
{
    if (m_querying)
        return QStringLiteral("正在查询我的直播…");
    if (confirmedEmpty())
        return QStringLiteral("暂无正在进行的直播");
    // Reached when a query has ended without confirming that nothing is live, for instance because
    // some pages could not be checked.
    if (m_hasQueried)
        return QStringLiteral("查询我的直播");
    return QStringLiteral("登录并查找你的直播");
}

QString OverseasRoomAddViewModel::emptySubtitle() const
{
    if (!m_querying && confirmedEmpty())
        return QStringLiteral("开播后重新查询，或使用直播链接添加。");
    return kSearching;
}

QVariantList OverseasRoomAddViewModel::ownedRoomRows() const
{
    QVariantList rows;
    for (const FacebookOwnedRoom &room : m_ownedRooms) {
        const bool isPage = room.kind == QStringLiteral("page");
        // The owner's id replaces a missing name, and the watch address a missing title, so a row
        // is not left blank. The selection is part of each row, so choosing another room means the
        // list is built anew.
        rows.append(QVariantMap{{QStringLiteral("id"), room.id},
                                {QStringLiteral("owner"), room.ownerName.isEmpty() ? room.ownerID : room.ownerName},
                                {QStringLiteral("badge"), isPage ? QStringLiteral("公共主页") : QStringLiteral("个人账号")},
                                {QStringLiteral("line"), room.title.isEmpty() ? watchAddress(room.id) : room.title},
                                {QStringLiteral("isPage"), isPage},
                                {QStringLiteral("selected"), room.id == m_selectedOwnedID},
                                {QStringLiteral("displayName"), room.displayName()}});
    }
    return rows;
}

void OverseasRoomAddViewModel::choosePlatform(const QString &platform)
{
    if (m_busy || platform == m_platform)
        return;
    m_platform = platform;
    // Another platform starts the inputs and the query over; the Facebook mode stays.
    m_input.clear();
    m_error.clear();
    m_selectedOwnedID.clear();
    m_discoveryMessage.clear();
    m_ownedRooms.clear();
    // Brings back the texts shown before a first query.
    m_hasQueried = false;
    changed();
}

void OverseasRoomAddViewModel::chooseMode(const QString &mode)
{
    if (m_busy || mode == m_facebookMode)
        return;
    // The found rooms and the selection are kept, so going to the link form and back shows the
    // same list.
    m_facebookMode = mode;
    m_error.clear();
    changed();
}

void OverseasRoomAddViewModel::chooseOwnedRoom(const QString &id)
{
    if (m_busy || id == m_selectedOwnedID)
        return;
    // The id is not looked up here. One that is not in the list makes ownedRoom() empty, and
    // primaryDisabled() then blocks adding.
    m_selectedOwnedID = id;
    changed();
}

void OverseasRoomAddViewModel::primaryAction()
{
    // Tested again because the Return key leads here as well as the button.
    if (primaryDisabled())
        return;
    if (myLiveMode() && m_ownedRooms.isEmpty())
        discover();
    else
        add();
}

void OverseasRoomAddViewModel::add()
{
    if (m_busy || effectiveInput().trimmed().isEmpty())
        return;
    // Raised before changed() is emitted, so a listener reacting to the signal can no longer alter
    // the input, platform, mode or selection that is read for runAdd just below.
    m_busy = true;
    m_error.clear();
    const CancellationToken token;
    // Kept so that cancel() and the destructor can reach the coroutine, which works with its own
    // copy of the token.
    m_operation = token;
    changed();
    detach(runAdd(token, m_platform, effectiveInput(), myLiveMode() ? ownedRoom() : std::nullopt));
}

// The parameters are taken by value because the coroutine outlives the call that started it;
// references to add()'s locals would dangle after the first suspension.
QCoro::Task<void> OverseasRoomAddViewModel::runAdd(CancellationToken token, QString platform, QString input,
                                                   std::optional<FacebookOwnedRoom> ownedRoom)
{
    QPointer<OverseasRoomAddViewModel> self(this);
    QString roomId;
    std::exception_ptr failure;
    try {
        // Thrown inside the try, so a missing app state is reported the same way as a failed add.
        if (!m_appState)
            throw CommentError(QStringLiteral("缺少用户信息，请重新登录"));
        // A local of the coroutine, so it stays alive across the await even if the sheet is
        // destroyed meanwhile.
        const OverseasRoomService service(m_appState->makeAPIClient(), m_hooks.receivers);
        auto adding = service.add(platform, input, ownedRoom, token);
        roomId = co_await std::move(adding);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        // A result that arrives after a cancel is dropped, even though the room is saved.
        if (!token.isCancelled() && m_onSaved) {
            auto telling = m_onSaved(roomId, platformCode(platform));
            // The handler may close the sheet while it runs, so self is tested a second time
            // before members are used.
            co_await std::move(telling);
            if (!self)
                co_return;
        }
    } else if (!AppCancellation::isCancellation(failure)) {
        m_error = AppText::describe(failure, QStringLiteral("添加失败，请稍后重试"));
    }
    // Success, failure and cancellation all come through here while the sheet exists. An exit that
    // skipped it would leave the controls locked.
    m_busy = false;
    changed();
}

void OverseasRoomAddViewModel::discover()
{
    if (m_busy)
        return;
    // The previous outcome is cleared first, so old rooms cannot be picked or added while the new
    // query runs.
    m_error.clear();
    m_selectedOwnedID.clear();
    m_discoveryMessage.clear();
    m_ownedRooms.clear();
    m_busy = true;
    m_querying = true;
    const CancellationToken token;
    m_operation = token;
    changed();
    detach(runDiscovery(token));
}

QCoro::Task<void> OverseasRoomAddViewModel::runDiscovery(CancellationToken token)
{
    QPointer<OverseasRoomAddViewModel> self(this);
    std::optional<FacebookDiscoveryResult> result;
    std::exception_ptr failure;
    // The discovery is held here, not by the sheet: a sheet closed meanwhile takes it away.
    const FacebookOwnedLiveDiscovery discovery = m_hooks.discovery;
    try {
        auto discovering = discovery(token);
        result = co_await std::move(discovering);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A result that arrives after a cancel is not shown.
    if (result && !token.isCancelled()) {
        m_hasQueried = true;
        m_ownedRooms = result->rooms;
        // The first room is selected at once, so the primary button can add it without a further
        // choice. With rooms A and B found, A is selected.
        m_selectedOwnedID = m_ownedRooms.isEmpty() ? QString() : m_ownedRooms.first().id;
        m_discoveryMessage = result->complete ? QString() : incompleteDiscoveryMessage;
    } else if (failure && !AppCancellation::isCancellation(failure)) {
        m_hasQueried = true;
        m_error = AppText::describe(failure, QStringLiteral("Facebook 直播查询未完成，请重新查询。"));
    }
    // Both flags drop before the one signal, so the view does not see a query that has ended on a
    // sheet that is still busy.
    m_querying = false;
    m_busy = false;
    changed();
}

// Leaves m_busy up: the coroutine lowers it when it returns, so a second operation cannot start
// while the first is still winding down. The callback comes last, and no member is used after it.
void OverseasRoomAddViewModel::cancel()
{
    if (m_operation)
        m_operation->cancel();
    if (m_onCancel)
        m_onCancel();
}

void OverseasRoomAddViewModel::setLogoBundle(const QString &bundle)
{
    if (bundle == m_logoBundle)
        return;
    m_logoBundle = bundle;
    // Has its own signal because platformLogo is a plain call to the view: a binding must read
    // logoBundle as well to be evaluated again.
    Q_EMIT logoBundleChanged();
}

QUrl OverseasRoomAddViewModel::platformLogo(const QString &platform) const { return platformLogo(platform, m_logoBundle); }

QUrl OverseasRoomAddViewModel::platformLogo(const QString &platform, const QString &bundle)
{
    // Facebook's mark is its name in text, whatever files exist.
    if (platform == kFacebook || bundle.isEmpty())
        return {};
    const QDir dir(bundle);
    // For TikTok this looks for a PNG named "platform-tiktok", with both the PlatformLogos folder
    // and the bundle's root given as places to search. If no file is found, the address is empty.
    const auto path = CorvaneBrandAssets::imagePath({dir.filePath(QStringLiteral("PlatformLogos")), dir.path()},
                                                    QStringLiteral("platform-") + platform, {QStringLiteral("png")});
    return path ? QUrl::fromLocalFile(*path) : QUrl();
}
