/*
 * Backs the settings page: it reads an account's rooms, templates, mappings, sort and blacklist
 * settings, holds the form state and writes edits back. load() fetches a Snapshot, publishes it in
 * one step and then selects a room and templates. Template, mapping and room saves take a
 * generation from beginSharedResourceMutation, reread the server's state, report and release it.
 * Coroutines keep a QPointer to the page and compare sessions or generations after waiting, so
 * that late answers are dropped. Form changes end in changed(), which refreshes the row models
 * before the signal goes out.
 */
#include "NativeSettingsViewModel.h"

#include "api/APIError.h"
#include "api/APIPath.h"
#include "api/UserFacingErrorMapper.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppToastCenter.h"
#include "core/AppCancellation.h"
#include "core/AppText.h"
#include "core/DetachedTask.h"
#include "models/NativeConfigurationIDList.h"
#include "ui/pages/liveroom/LivePrinterCardModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <limits>

const QString NativeSettingsViewModel::signedOutMessage = QStringLiteral("登录信息已失效，请重新登录");
const QString NativeSettingsViewModel::loadFailedMessage = QStringLiteral("直播间配置资源加载失败，请刷新重试：{0}");
const QString NativeSettingsViewModel::busyMessage = QStringLiteral("另一项配置操作正在进行，请稍候");
const QString NativeSettingsViewModel::accountChangedMessage = QStringLiteral("账号状态已变化，请刷新后重试");
const QString NativeSettingsViewModel::resourcesIncompleteMessage =
    QStringLiteral("直播间配置资源尚未完整加载，请刷新后重试");
const QString NativeSettingsViewModel::chooseRoomMessage = QStringLiteral("请先选择直播间");
const QString NativeSettingsViewModel::roomSettingLoadingMessage = QStringLiteral("直播间配置尚未加载完成，请稍后重试");
const QString NativeSettingsViewModel::chooseTagTemplateMessage = QStringLiteral("请选择标签模板");
const QString NativeSettingsViewModel::tagTemplateIncompleteMessage = QStringLiteral("标签模板数据不完整，请刷新后重试");
const QString NativeSettingsViewModel::otherRoomAnswerMessage = QStringLiteral("服务端返回了其他直播间的配置，请重试");
const QString NativeSettingsViewModel::roomMissingMessage = QStringLiteral("未找到要配置的直播间");
const QString NativeSettingsViewModel::roomDeletedMessage = QStringLiteral("直播间已删除");
const QString NativeSettingsViewModel::choosePrinterMessage = QStringLiteral("请选择并连接打印机");
const QString NativeSettingsViewModel::printerConnectedMessage = QStringLiteral("打印机连接成功");
const QString NativeSettingsViewModel::printerDisconnectedMessage = QStringLiteral("打印机已断开");
const QString NativeSettingsViewModel::notConnectedStatus = QStringLiteral("未连接");
const QString NativeSettingsViewModel::connectedStatus = QStringLiteral("已连接");
const QString NativeSettingsViewModel::sortSavedMessage = QStringLiteral("理货设置已保存");
const QString NativeSettingsViewModel::blacklistSavedMessage = QStringLiteral("黑名单设置已保存");
const QString NativeSettingsViewModel::sortNotLoadedMessage = QStringLiteral("理货设置尚未读取成功，请刷新后重试");
const QString NativeSettingsViewModel::blacklistNotLoadedMessage = QStringLiteral("黑名单设置尚未读取成功，请刷新后重试");
const QString NativeSettingsViewModel::mappingWithoutIdSaveMessage =
    QStringLiteral("该弹幕映射缺少编号，无法保存，请复制后另存为新映射组");
const QString NativeSettingsViewModel::mappingWithoutIdDeleteMessage = QStringLiteral("该弹幕映射缺少编号，无法删除");
const QString NativeSettingsViewModel::mappingWithoutIdBindMessage = QStringLiteral("该弹幕映射缺少编号，无法绑定到直播间");

namespace {
const QString kPost = QStringLiteral("POST");
const QString kTagTemplatePage = QStringLiteral("/app/cvTagTemplate/getCvTagTemplatePage");
const QString kMappingPage = QStringLiteral("/app/cvDanmuMapping/getCvDanmuMappingPage");
const QString kDanmuTemplates = QStringLiteral("/app/danmuTemplate/getCvDanmuTemplate");
const QString kSortSetting = QStringLiteral("/app/cvSortSetting/getCvSortSetting");
const QString kTagElements = QStringLiteral("/common/enum/tagElement");
const QString kDanmuElements = QStringLiteral("/common/enum/danmuElement");
const QString kUpdateRoom = QStringLiteral("/app/cvUserRoom/updateCvUserRoomPostage");
const QString kAddMapping = QStringLiteral("/app/cvDanmuMapping/addCvDanmuMapping");
const QString kUpdateMapping = QStringLiteral("/app/cvDanmuMapping/updateCvDanmuMapping");
const QString kUpdateSort = QStringLiteral("/app/cvSortSetting/updateCvSortSetting");
const QString kUpdateBlacklist = QStringLiteral("/app/cvBlackUserSetting/updateCvBlackUserSetting");
const QString kSuccess = QStringLiteral("success");
const QString kError = QStringLiteral("error");
const QString kTrash = QStringLiteral("trash");
const QString kConfirmDelete = QStringLiteral("确认删除");

QString describe(const std::exception_ptr &failure)
{
    return UserFacingErrorMapper::message(failure, AppToastCenter::genericFailureText);
}

// Upper-case UUID text without braces. It identifies new mapping rows, and mappingGroups offers it
// for groups that came without an id.
QString freshId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

template <typename T>
std::optional<QString> idOf(const T &item)
{
    return item.id;
}

// Every page of a template-like list: pages of 100 until a short page or one without a new id.
template <typename T>
QCoro::Task<QList<T>> allPages(APIClient client, QString path, QString userId, CancellationToken token)
{
    // The parameters are taken by value because the coroutine can outlive the caller's arguments;
    // references might dangle after the first wait.
    QList<T> all;
    QSet<QString> seen;
    // With 250 rows the pages bring 100, 100 and 50, and the short third page ends the loop. With
    // exactly 200, a third, empty page is requested before it ends. maxTemplatePages bounds the
    // number of requests in either case.
    for (qint64 page = 1; page <= NativeSettingsViewModel::maxTemplatePages; ++page) {
        TemplatePageRequest body;
        body.pageIndex = page;
        body.pageSize = NativeSettingsViewModel::templatePageSize;
        body.userId = userId;
        const PageResponse<T> answer = co_await client.request<PageResponse<T>>(path, kPost, body.toJson(), {}, token);
        // If the token was cancelled while the answer was on its way, the read ends by exception
        // here, so a partial list is not returned as if it were whole.
        token.throwIfCancelled();
        const QList<T> rows = answer.rows();
        bool brought = false;
        for (const T &row : rows) {
            // An id that turns up again on a later page is skipped. A row without an id cannot be
            // compared, so it is kept, but it does not count as something new.
            const std::optional<QString> id = idOf(row);
            if (id && seen.contains(*id))
                continue;
            if (id) {
                seen.insert(*id);
                brought = true;
            }
            all.append(row);
        }
        // The second condition ends the loop when a server keeps answering with the same full
        // page: its ids are already in seen, so brought stays false.
        if (rows.size() < NativeSettingsViewModel::templatePageSize || !brought)
            break;
    }
    co_return all;
}

// Tag fields used when the server's enum request fails or answers with an empty list. The list is
// built on the first call and shared afterwards, so the returned reference stays valid until the
// program ends.
const QList<NativeSettingEnumOption> &defaultTagFields()
{
    static const QList<NativeSettingEnumOption> fields = [] {
        struct Row {
            const char16_t *name, *desc, *remark;
            bool title;
        };
        const Row rows[] = {
            {u"DANMU_USERNAME", u"弹幕用户名", u"弹幕用户名", true},
            {u"DANMU_NICKNAME", u"昵称", u"用户显示昵称", true},
            {u"DANMU_CONTENT", u"扣数", u"用户下单扣数", true},
            {u"USER_INDEX", u"用户流水号", u"弹幕用户个人递增流水号", true},
            {u"INDEX", u"总序号", u"全局订单序号", true},
            {u"TIME", u"时间", u"当前时间", false},
            {u"CUSTOM_TEXT", u"自定义文字", u"固定文字", false},
            {u"SHELF_NUMBER", u"货架号", u"理货货架编号", true},
            {u"UNIQUE_NUMBER", u"用户编号", u"弹幕用户唯一编号", true},
            {u"ORDER_STAT", u"统计", u"下单数量和金额", false},
        };
        QList<NativeSettingEnumOption> list;
        for (const Row &row : rows) {
            NativeSettingEnumOption option;
            option.name = QString::fromUtf16(row.name);
            option.desc = QString::fromUtf16(row.desc);
            option.remark = QString::fromUtf16(row.remark);
            option.title = row.title;
            list.append(option);
        }
        return list;
    }();
    return fields;
}

// Danmu fields used when the server gives none, built once like the tag fields. lengthLimit has
// three states: NUMBER leaves it unset, which is different from the explicit false of TEXT and
// SYMBOL.
const QList<NativeSettingEnumOption> &defaultDanmuFields()
{
    static const QList<NativeSettingEnumOption> fields = [] {
        QList<NativeSettingEnumOption> list;
        const auto add = [&list](const char16_t *name, const char16_t *desc, const char16_t *remark,
                                 std::optional<bool> lengthLimit) {
            NativeSettingEnumOption option;
            option.name = QString::fromUtf16(name);
            option.desc = QString::fromUtf16(desc);
            option.remark = QString::fromUtf16(remark);
            option.lengthLimit = lengthLimit;
            list.append(option);
        };
        add(u"NUMBER", u"数字", u"任意、多个或区间数字", std::nullopt);
        add(u"TEXT", u"文字", u"不含数字的固定文字", false);
        add(u"SYMBOL", u"符号", u"固定符号或任意长度", false);
        return list;
    }();
    return fields;
}

// Encoded entries as compact JSON text; "[]" when the bytes are no UTF-8 text.
QString compactEntriesText(const QList<NativeMappingEntry> &entries)
{
    QJsonArray array;
    for (const NativeMappingEntry &entry : entries)
        array.append(entry.toJson());
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    const QString text = QString::fromUtf8(bytes);
    // fromUtf8 puts replacement characters where bytes are invalid, so encoding the text again and
    // getting other bytes shows that something was lost.
    return text.toUtf8() == bytes ? text : QStringLiteral("[]");
}
} // namespace

// Collects the answers of one load away from the page's members. load() copies them over only
// after checking that the load is still current, so an overtaken or failed load leaves no mixture
// of old and new lists.
struct NativeSettingsViewModel::Snapshot {
    QList<RoomListItem> rooms;
    QList<TagTemplateItem> tagTemplates;
    QList<NativeDanmuTemplateItem> danmuTemplates;
    QList<DanmuMappingItem> mappings;
    // Kept apart from sortSetting because an account may have no setting yet. Answered without a
    // setting permits saving a first one; not answered leaves the saved-for account id untouched.
    // blacklistAnswered works the same way.
    bool sortAnswered = false;
    std::optional<NativeSortSetting> sortSetting;
    bool blacklistAnswered = false;
    std::optional<NativeBlacklistSetting> blacklistSetting;
    QList<NativeSettingEnumOption> tagFields;
    QList<NativeSettingEnumOption> danmuFields;
};

// Hooks are installed first, so that m_hooks.toast can be called from then on. The danmu editor is
// a QObject child of this object and is deleted with it. The two row models are filled here
// because no change has been signalled yet.
NativeSettingsViewModel::NativeSettingsViewModel(QObject *parent) : QObject(parent), m_printerStatus(notConnectedStatus)
{
    setHooks({});
    m_danmuEditor = new NativeDanmuRuleEditor(this);
    m_shelfRowModel->setRows(shelfRows());
    m_mappingEntryModel->setRows(mappingEntryRows());
}

// Directly connected slots run inside this call, so members that belong together have to be set
// before it. Both row models are rebuilt each time, whichever member changed.
void NativeSettingsViewModel::changed()
{
    // The grids follow first, so that whatever reads the state sees the same rows.
    m_shelfRowModel->setRows(shelfRows());
    m_mappingEntryModel->setRows(mappingEntryRows());
    Q_EMIT stateChanged();
}

// Cancels the two reads that carry a token. Coroutines still waiting then find their QPointer
// empty and return without touching members.
NativeSettingsViewModel::~NativeSettingsViewModel()
{
    m_settingsLoadTask.cancel();
    m_roomSettingLoadTask.cancel();
}

// Replaces the hooks and fills in defaults for those left empty, so the rest of the class can call
// them without testing. An empty Hooks value therefore restores the shared toast centre and
// printer service.
void NativeSettingsViewModel::setHooks(Hooks hooks)
{
    if (!hooks.toast)
        hooks.toast = [](QString text, QString kind) {
            // Signed as the settings page's, so that its failures stay until read.
            AppToastCenter::shared().show(text, AppToastCenter::kindNamed(kind), QStringLiteral("settings"));
        };
    // listPrinters decides for the whole group: without it the four printer operations are
    // replaced together, including a connect or disconnect that was supplied. A custom set
    // therefore has to be given complete.
    if (!hooks.printers.listPrinters) {
        const LivePrinterCardOperations service = LivePrinterCardOperations::of(NativePrinterService::shared());
        hooks.printers = {service.listPrinters, service.connect, service.disconnect, service.connectedDevice};
    }
    m_hooks = std::move(hooks);
}

// Stores the state and signals it; no data is read here. The lists still belong to
// m_settingsDataUserId until load() runs for the new account.
void NativeSettingsViewModel::setAppState(AppState *state)
{
    if (m_appState == state)
        return;
    m_appState = state;
    Q_EMIT appStateChanged();
}

// Empty means signed out or no app state. The id is trimmed here, so comparisons with
// m_settingsDataUserId and the other stored account ids work on the same form.
QString NativeSettingsViewModel::accountId() const
{
    return m_appState ? m_appState->currentUserId().trimmed() : QString();
}

// Built anew for each use, so a request goes out with what the app state holds at that moment.
// Without an app state the client has an empty URL.
APIClient NativeSettingsViewModel::makeClient() const
{
    return m_appState ? m_appState->makeAPIClient() : APIClient(QUrl());
}

// A non-empty text also raises a toast, each time it is set, even if it equals the previous one.
// An empty text clears the message silently, which is how a success wipes an earlier error.
void NativeSettingsViewModel::setStatusMessage(const QString &text)
{
    m_statusMessage = text;
    changed();
    if (!text.isEmpty())
        m_hooks.toast(text, kSuccess);
}

void NativeSettingsViewModel::setErrorMessage(const QString &text)
{
    m_errorMessage = text;
    changed();
    if (!text.isEmpty())
        m_hooks.toast(text, kError);
}

// ---- simple setters ----

void NativeSettingsViewModel::setActiveTab(NativeSettingsTab tab)
{
    // This changes the state alone. activateTab also selects the first item of the new tab.
    if (m_activeTab == tab)
        return;
    m_activeTab = tab;
    changed();
}

void NativeSettingsViewModel::setRoomSearch(const QString &text)
{
    if (m_roomSearch == text)
        return;
    m_roomSearch = text;
    changed();
}

// Unlike the setters that compare first, this one and the room selection setters below signal on
// each call, also when the value is equal.
void NativeSettingsViewModel::setFirstOrderPostage(const Decimal &value)
{
    m_firstOrderPostage = value;
    changed();
}

void NativeSettingsViewModel::setSelectedRoomTemplateId(const QString &id)
{
    m_selectedRoomTemplateId = id;
    changed();
}

void NativeSettingsViewModel::setSelectedRoomDanmuIds(const QStringList &ids)
{
    m_selectedRoomDanmuIds = ids;
    changed();
}

void NativeSettingsViewModel::setSelectedRoomMappingIds(const QStringList &ids)
{
    m_selectedRoomMappingIds = ids;
    changed();
}

void NativeSettingsViewModel::setRoomPrintSpeedMode(NativeRoomPrintSpeedMode mode)
{
    m_roomPrintSpeedMode = mode;
    changed();
}

void NativeSettingsViewModel::setMappingName(const QString &name)
{
    if (m_mappingName == name)
        return;
    m_mappingName = name;
    changed();
}

void NativeSettingsViewModel::setMappingEntries(const QList<NativeMappingEntry> &entries)
{
    m_mappingEntries = entries;
    changed();
}

void NativeSettingsViewModel::setRefreshIndexNumber(bool on)
{
    if (m_refreshIndexNumber == on)
        return;
    m_refreshIndexNumber = on;
    changed();
}

void NativeSettingsViewModel::setShelfRanges(const QList<NativeShelfRange> &ranges)
{
    m_shelfRanges = ranges;
    changed();
}

void NativeSettingsViewModel::setBlacklistMode(int mode)
{
    if (m_blacklistMode == mode)
        return;
    m_blacklistMode = mode;
    changed();
}

void NativeSettingsViewModel::setBlackLevel(int level)
{
    if (m_blackLevel == level)
        return;
    m_blackLevel = level;
    changed();
}

void NativeSettingsViewModel::setSelectedPrinterId(const QString &id)
{
    if (m_selectedPrinterId == id)
        return;
    m_selectedPrinterId = id;
    changed();
}

// While the flag is set, refreshPrinters, connectPrinter and disconnectPrinter return at once, so
// the printer is not listed, switched or dropped during a test print.
void NativeSettingsViewModel::setTestPrinting(bool printing)
{
    m_isTestPrinting = printing;
    changed();
}

// The shelf form keeps at least one row to type into; this is the row it starts with and falls
// back to when the server's setting has no ranges.
QList<NativeShelfRange> NativeSettingsViewModel::oneShelfRange()
{
    NativeShelfRange range;
    range.code = QStringLiteral("1");
    return {range};
}

// One blank row with its own id, used when a mapping is new or has no entries.
QList<NativeMappingEntry> NativeSettingsViewModel::oneMappingEntry() { return {NativeMappingEntry{freshId(), {}, {}}}; }

// ---- derived ----

QList<RoomListItem> NativeSettingsViewModel::filteredRooms() const
{
    // Platform and search text apply together, so the first shown room, which several methods
    // select, depends on both.
    return NativeSettingsRules::filteredRooms(m_rooms, m_roomPlatform, m_roomSearch);
}

// Tells the view whether saving makes sense now. The loaded id must equal the selected id: between
// choosing a room and its answer the form fields are blank, and saving then would write those
// blanks to the room. saveRoom tests the main conditions again and gives a message for each.
bool NativeSettingsViewModel::canSaveRoomConfiguration() const
{
    return m_authoritative.isComplete() && !m_isLoading && !m_isLoadingRoomSetting && !m_isSavingRoomConfiguration &&
           !m_isConfigurationMutationInFlight && !m_selectedRoomId.isEmpty() &&
           m_loadedRoomSettingId == m_selectedRoomId && !m_selectedRoomTemplateId.isEmpty();
}

bool NativeSettingsViewModel::facebookRoomTemplateWarning() const
{
    const auto room = std::find_if(m_rooms.begin(), m_rooms.end(),
                                   [this](const RoomListItem &r) { return r.id == m_selectedRoomId; });
    // Live type 7 is the value platformOptions offers for Facebook. Rooms without a type, or no
    // selected room, give no warning.
    if (room == m_rooms.end() || !room->liveType || *room->liveType != u"7")
        return false;
    const auto item = std::find_if(m_tagTemplates.begin(), m_tagTemplates.end(),
                                   [this](const TagTemplateItem &t) { return t.id == m_selectedRoomTemplateId; });
    // A template id that is no longer in the list counts as having no layout, and parse is given
    // the empty optional.
    const std::optional<QString> text = item == m_tagTemplates.end() ? std::nullopt : item->templateLayout;
    return NativeTagLayout::parse(text).containsDanmuUsername();
}

// ---- load ----

bool NativeSettingsViewModel::isCurrentSettingsLoad(const NativeSettingsRequestGuard::Session &session) const
{
    // The account is read again on each call, so a session stops being current when the signed-in
    // user changes, even if no newer load has begun.
    const QString account = accountId();
    return m_settingsLoadGuard.isCurrent(session, account, account);
}

// Converts the server's items and rebuilds m_unaddressableMappingIds from scratch. Groups whose id
// is missing get into that set under the id made here, and saveMapping, deleteMapping and
// toggleMapping refuse them, because the server would not know such an id. The generated ids
// differ after every read.
QList<NativeMappingGroup> NativeSettingsViewModel::mappingGroups(const QList<DanmuMappingItem> &items)
{
    QList<NativeMappingGroup> groups;
    m_unaddressableMappingIds.clear();
    for (const DanmuMappingItem &item : items) {
        bool missing = false;
        groups.append(NativeSettingsRules::mappingGroup(item, freshId(), &missing));
        if (missing)
            m_unaddressableMappingIds.insert(groups.last().id);
    }
    return groups;
}

QCoro::Task<NativeSettingsViewModel::Snapshot>
NativeSettingsViewModel::fetchSnapshot(NativeSettingsService service, QString userId, CancellationToken token)
{
    // Rooms, tag templates, danmu templates and mappings are required: an exception from one of
    // them leaves this coroutine and fails the load. The sort and blacklist settings and the two
    // field lists are optional, and their failures are caught one by one.
    const APIClient client = service.apiClient;
    Snapshot snapshot;
    // One request after another; a cancelled load stops at the next step.
    snapshot.rooms = co_await client.request<QList<RoomListItem>>(
        QStringLiteral("/app/cvUserRoom/queryRoomsByUserId/") + APIPath::segment(userId), kPost, std::nullopt, {}, token);
    token.throwIfCancelled();
    snapshot.tagTemplates = co_await allPages<TagTemplateItem>(client, kTagTemplatePage, userId, token);
    token.throwIfCancelled();
    snapshot.danmuTemplates =
        co_await client.request<QList<NativeDanmuTemplateItem>>(kDanmuTemplates, kPost, std::nullopt, {}, token);
    token.throwIfCancelled();
    snapshot.mappings = co_await allPages<DanmuMappingItem>(client, kMappingPage, userId, token);
    token.throwIfCancelled();
    try {
        const QJsonValue data = co_await client.request<QJsonValue>(kSortSetting, kPost, std::nullopt, {}, token);
        // An answer without a setting counts as answered: the account has none yet.
        if (data.isObject())
            snapshot.sortSetting = NativeSortSetting::fromJson(data);
        snapshot.sortAnswered = true;
    } catch (const std::exception &) {
    }
    // The catch above also takes in a std::exception raised by a cancelled request, so the token
    // is asked again here. Without this a cancelled load would go on with the remaining requests.
    token.throwIfCancelled();
    try {
        const QJsonValue data = co_await client.request<QJsonValue>(
            QStringLiteral("/app/cvBlackUserSetting/getCvBlackUserSetting/") + APIPath::segment(userId), kPost,
            std::nullopt, {}, token);
        if (data.isObject())
            snapshot.blacklistSetting = NativeBlacklistSetting::fromJson(data);
        snapshot.blacklistAnswered = true;
    } catch (const std::exception &) {
    }
    token.throwIfCancelled();
    // On failure tagFields stays empty, and load() then uses defaultTagFields(). The danmu fields
    // below follow the same rule.
    try {
        snapshot.tagFields =
            co_await client.request<QList<NativeSettingEnumOption>>(kTagElements, kPost, std::nullopt, {}, token);
    } catch (const std::exception &) {
    }
    token.throwIfCancelled();
    try {
        snapshot.danmuFields =
            co_await client.request<QList<NativeSettingEnumOption>>(kDanmuElements, kPost, std::nullopt, {}, token);
    } catch (const std::exception &) {
    }
    token.throwIfCancelled();
    co_return snapshot;
}

// Brings the page to the signed-in account's data. It can end early in four ways: nobody is signed
// in, a write is in flight, the data is already there, or a load is running. Otherwise it fetches,
// publishes, restores the selections and refreshes the printers, asking after each wait whether it
// is still the current load.
QCoro::Task<void> NativeSettingsViewModel::load(bool force)
{
    QPointer<NativeSettingsViewModel> self(this);
    const QString account = accountId();
    // Signed out: running work is cancelled and the former account's data removed before the
    // message is set, so the view does not show that data next to the sign-in request.
    if (account.isEmpty()) {
        m_settingsLoadTask.cancel();
        m_settingsLoadGuard.invalidate();
        cancelDetailLoads();
        m_settingsDataUserId.clear();
        m_authoritative = {};
        clearAccountSettingsData();
        m_isLoading = false;
        setErrorMessage(signedOutMessage);
        co_return;
    }
    const bool same = m_settingsDataUserId == account;
    // Even a forced load yields to a write for the same account, since cancelDetailLoads would
    // take the write's generation away and its result would go unreported. For another account the
    // load proceeds and the old write becomes stale on purpose.
    if (m_isConfigurationMutationInFlight && same)
        co_return;
    // With the data already loaded, opening the page again asks only for the printers, which can
    // change without the server knowing.
    if (same && !force && m_hasLoaded) {
        auto printers = refreshPrinters();
        co_await std::move(printers);
        co_return;
    }
    // A load for this account is already running and will publish its result. With force the code
    // goes on and replaces that load.
    if (same && !force && m_isLoading)
        co_return;

    m_settingsLoadTask.cancel();
    cancelDetailLoads();
    // From here on an earlier session no longer counts as current, so a fetch that still completes
    // is dropped at its next check.
    const NativeSettingsRequestGuard::Session session = m_settingsLoadGuard.begin(account, account);
    // On a reload for the same account the old lists and form values stay visible until the new
    // ones arrive. Another account's data is removed at once.
    if (!same)
        clearAccountSettingsData();
    m_settingsDataUserId = account;
    // Marks the four resources as not loaded, which makes selectRoom and saveRoom refuse until the
    // snapshot has been published.
    m_authoritative = {};
    m_isLoading = true;
    m_errorMessage.clear();
    changed();

    const CancellationToken token;
    // Kept in the member so that the destructor, a sign-out or a newer load can cancel this fetch.
    m_settingsLoadTask = token;
    std::optional<Snapshot> snapshot;
    std::exception_ptr failure;
    try {
        auto fetch = fetchSnapshot(NativeSettingsService(makeClient()), account, token);
        snapshot.emplace(co_await std::move(fetch));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Only the current load may clear the loading flag. An overtaken one leaves it alone, because
    // it then belongs to the newer load.
    const auto finish = [this, session] {
        if (isCurrentSettingsLoad(session)) {
            m_isLoading = false;
            changed();
        }
    };
    if (failure) {
        // A cancelled fetch is no error for the user, and an overtaken one has nothing to say
        // about the present account, so both end silently.
        if (isCurrentSettingsLoad(session) && !AppCancellation::isCancellation(failure)) {
            m_authoritative = {};
            setErrorMessage(AppText::fill(loadFailedMessage, {describe(failure)}));
        }
        finish();
        co_return;
    }
    if (!isCurrentSettingsLoad(session)) {
        finish();
        co_return;
    }

    // Nothing waits between here and changed(), so the view sees the new lists and settings
    // together.
    m_rooms = snapshot->rooms;
    m_tagTemplates = snapshot->tagTemplates;
    m_danmuTemplates = snapshot->danmuTemplates;
    m_mappings = mappingGroups(snapshot->mappings);
    m_tagFields = snapshot->tagFields.isEmpty() ? defaultTagFields() : snapshot->tagFields;
    m_danmuFields = snapshot->danmuFields.isEmpty() ? defaultDanmuFields() : snapshot->danmuFields;
    // Records whose sort setting is known; sendSortSetting refuses to write unless this matches
    // the account. If the request failed on a reload, the id from the earlier successful read
    // remains.
    if (snapshot->sortAnswered)
        m_sortSettingUserId = account;
    if (snapshot->sortSetting) {
        const NativeSortSetting &sort = *snapshot->sortSetting;
        m_sortSettingId = sort.id.value_or(QString());
        m_refreshIndexNumber = sort.isRefreshIndexNumber == 1;
        const QList<NativeShelfRange> ranges = sort.ranges();
        // A setting with no ranges still gives the form one row to edit.
        m_shelfRanges = ranges.isEmpty() ? oneShelfRange() : ranges;
    }
    if (snapshot->blacklistAnswered)
        m_blacklistSettingUserId = account;
    if (snapshot->blacklistSetting) {
        const NativeBlacklistSetting &black = *snapshot->blacklistSetting;
        m_blacklistSettingId = black.id.value_or(QString());
        // Only the exact value 1 selects mode 1; a missing flag or another number becomes 0. A
        // missing level becomes 1, the same defaults as in clearAccountSettingsData.
        m_blacklistMode = black.isPrintFlag == 1 ? 1 : 0;
        m_blackLevel = int(black.blackLevel.value_or(1));
    }
    // Has to come before the selections below, because selectRoom returns false while this is
    // incomplete. m_isLoading stays set until finish(), which keeps shared writes out during those
    // selections.
    m_authoritative = {true, true, true, true};
    m_hasLoaded = true;
    changed();

    // A room asked for from elsewhere takes precedence over the kept or first room. The result is
    // true as soon as there was such a request, also when the room was not found.
    auto pending = consumePendingRoomSelectionIfNeeded();
    const bool selectedPending = co_await std::move(pending);
    if (!self)
        co_return;
    if (isCurrentSettingsLoad(session) && !selectedPending) {
        // The kept room is looked up in the full list, so a reload holds on to it even when the
        // platform or search filter hides it. Only if it has gone is the first shown room taken.
        const auto kept = std::find_if(m_rooms.begin(), m_rooms.end(), [this](const RoomListItem &room) {
            return room.id && *room.id == m_selectedRoomId;
        });
        const QList<RoomListItem> shown = filteredRooms();
        if (kept != m_rooms.end()) {
            auto select = selectRoom(*kept, true);
            co_await std::move(select);
        } else if (!shown.isEmpty()) {
            auto select = selectRoom(shown.first(), true);
            co_await std::move(select);
        } else {
            resetRoomSelection();
        }
        if (!self)
            co_return;
    }
    // Each wait may have let a newer load begin, so currency is tested anew before each selection.
    // The template keeps its place if its id still exists; otherwise the first one, or a blank
    // draft, is opened.
    if (isCurrentSettingsLoad(session)) {
        const auto kept = std::find_if(m_tagTemplates.begin(), m_tagTemplates.end(), [this](const TagTemplateItem &t) {
            return t.id && *t.id == m_selectedTagTemplateId;
        });
        if (kept != m_tagTemplates.end()) {
            auto edit = editTagTemplate(*kept->id);
            co_await std::move(edit);
        } else if (!m_tagTemplates.isEmpty()) {
            auto edit = editTagTemplate(m_tagTemplates.first().id.value_or(QString()));
            co_await std::move(edit);
        } else {
            startNewTagTemplate();
        }
        if (!self)
            co_return;
    }
    if (isCurrentSettingsLoad(session)) {
        const auto kept = std::find_if(m_danmuTemplates.begin(), m_danmuTemplates.end(),
                                       [this](const NativeDanmuTemplateItem &t) {
                                           // The danmu editor owns its selected id, so it is asked
                                           // rather than a member of this class.
                                           return t.id && *t.id == m_danmuEditor->selectedDanmuTemplateId();
                                       });
        if (kept != m_danmuTemplates.end()) {
            auto select = selectDanmuTemplate(*kept->id);
            co_await std::move(select);
        } else if (!m_danmuTemplates.isEmpty()) {
            auto select = selectDanmuTemplate(m_danmuTemplates.first().id.value_or(QString()));
            co_await std::move(select);
        } else {
            startNewDanmuTemplate();
        }
        if (!self)
            co_return;
    }
    if (isCurrentSettingsLoad(session)) {
        // The mapping editor is filled only if the tab is showing and the editor is untouched: no
        // mapping being edited and no name typed. Otherwise a reload would wipe what the user has
        // entered.
        if (m_activeTab == NativeSettingsTab::mapping && m_editingMappingId.isEmpty() && m_mappingName.trimmed().isEmpty())
            editMapping(m_mappings.isEmpty() ? std::nullopt : std::optional(m_mappings.first()));
        auto printers = refreshPrinters();
        co_await std::move(printers);
        if (!self)
            co_return;
    }
    finish();
}

// Makes reads and writes that are in flight stale without waiting for them. load() calls it before
// starting over, both on sign-out and for a new session.
void NativeSettingsViewModel::cancelDetailLoads()
{
    // Raising the generation means the running write no longer matches, so its own releaseMutation
    // will do nothing. That is why the in-flight flag is cleared by hand on the next line.
    ++m_roomMutationGeneration;
    m_isConfigurationMutationInFlight = false;
    m_roomSettingLoadTask.cancel();
    m_roomSettingLoadGuard.invalidate();
    m_isLoadingRoomSetting = false;
    m_tagTemplateDetailLoadGuard.invalidate();
    m_danmuEditor->dropDetailLoad();
    m_mappingDetailLoadGuard.invalidate();
    changed();
}

// Returns the form to its defaults for an account without data. It leaves m_settingsDataUserId and
// m_authoritative to load(), which sets them around this call.
void NativeSettingsViewModel::clearAccountSettingsData()
{
    m_rooms.clear();
    m_tagTemplates.clear();
    m_danmuTemplates.clear();
    m_mappings.clear();
    m_unaddressableMappingIds.clear();
    resetRoomSelection();
    startNewTagTemplate();
    startNewDanmuTemplate();
    editMapping(std::nullopt);
    m_sortSettingId.clear();
    m_refreshIndexNumber = false;
    m_shelfRanges = oneShelfRange();
    m_blacklistSettingId.clear();
    m_blacklistMode = 0;
    m_blackLevel = 1;
    // With these two ids empty, the sort and blacklist saves are refused until the settings have
    // been read, so the defaults set above cannot reach the server.
    m_sortSettingUserId.clear();
    m_blacklistSettingUserId.clear();
    m_hasLoaded = false;
    changed();
}

// Choosing the tab that is already open does nothing, so the item being edited there stays. A real
// change moves the selection to the first item of the new tab.
QCoro::Task<void> NativeSettingsViewModel::activateTab(NativeSettingsTab tab)
{
    if (m_activeTab == tab)
        co_return;
    setActiveTab(tab);
    auto select = selectFirstItem(tab);
    co_await std::move(select);
}

// Opens the first entry of the tab's list, or a blank one if the list is empty. An entry without
// an id is passed on as an empty id.
QCoro::Task<void> NativeSettingsViewModel::selectFirstItem(NativeSettingsTab tab)
{
    switch (tab) {
    case NativeSettingsTab::room: {
        const QList<RoomListItem> shown = filteredRooms();
        if (shown.isEmpty()) {
            resetRoomSelection();
        } else {
            auto select = selectRoom(shown.first(), true);
            co_await std::move(select);
        }
        break;
    }
    case NativeSettingsTab::tag:
        if (m_tagTemplates.isEmpty()) {
            startNewTagTemplate();
        } else {
            auto edit = editTagTemplate(m_tagTemplates.first().id.value_or(QString()));
            co_await std::move(edit);
        }
        break;
    case NativeSettingsTab::danmu:
        if (m_danmuTemplates.isEmpty()) {
            startNewDanmuTemplate();
        } else {
            auto select = selectDanmuTemplate(m_danmuTemplates.first().id.value_or(QString()));
            co_await std::move(select);
        }
        break;
    case NativeSettingsTab::mapping:
        editMapping(m_mappings.isEmpty() ? std::nullopt : std::optional(m_mappings.first()));
        break;
    // These tabs have no list to choose from here, so there is nothing to select.
    case NativeSettingsTab::orderTag:
    case NativeSettingsTab::sort:
    case NativeSettingsTab::blacklist:
        break;
    }
}

// ---- mutation guard ----

std::optional<quint64> NativeSettingsViewModel::beginSharedResourceMutation()
{
    // One write at a time: a running write, a load or a room save makes this return nullopt, and
    // callers answer with busyMessage. A caller that gets a number must pass it to releaseMutation
    // on each path where the page still exists.
    if (m_isConfigurationMutationInFlight || m_isLoading || m_isSavingRoomConfiguration)
        return std::nullopt;
    // The number identifies this write. If the count goes from 4 to 5, the caller holds 5; should
    // a load then raise it to 6, the caller's checks against 5 fail and its late result is
    // ignored.
    ++m_roomMutationGeneration;
    m_isConfigurationMutationInFlight = true;
    changed();
    return m_roomMutationGeneration;
}

bool NativeSettingsViewModel::isCurrentSharedResourceMutation(quint64 generation, const QString &accountID) const
{
    // Besides the generation, the account must still be the one the write began with, both in the
    // loaded data and in the app state. The user can change before load() has had a chance to
    // raise the generation.
    return generation == m_roomMutationGeneration && m_settingsDataUserId == accountID && accountId() == accountID;
}

void NativeSettingsViewModel::releaseMutation(quint64 generation)
{
    // An outdated number is ignored, since the flag may by now belong to a later write.
    if (m_roomMutationGeneration == generation) {
        m_isConfigurationMutationInFlight = false;
        changed();
    }
}

// Reads the tag templates again after a write and returns whether the page now holds the new list.
// False covers a failed read as well as an answer that came too late to be used.
QCoro::Task<bool> NativeSettingsViewModel::reloadTagTemplateResources(NativeSettingsService service, quint64 generation)
{
    QPointer<NativeSettingsViewModel> self(this);
    const QString account = accountId();
    m_tagTemplateDetailLoadGuard.invalidate();
    // Cleared before the request and set again only after success. While it is false, rooms can be
    // neither selected nor saved, so a room is not saved with a template from an outdated list.
    m_authoritative.tagTemplatesLoaded = false;
    changed();
    try {
        auto read = allPages<TagTemplateItem>(service.apiClient, kTagTemplatePage, account, CancellationToken::none());
        QList<TagTemplateItem> list = co_await std::move(read);
        // If a full load has started, its own lists will follow, so this answer is dropped.
        if (!self || !isCurrentSharedResourceMutation(generation, account) || m_isLoading)
            co_return false;
        m_tagTemplates = list;
        m_authoritative.tagTemplatesLoaded = true;
        changed();
        co_return true;
    } catch (...) {
    }
    // Reached after an exception. The old list stays on screen, but it remains marked as not
    // loaded.
    if (self && isCurrentSharedResourceMutation(generation, account) && !m_isLoading) {
        m_authoritative.tagTemplatesLoaded = false;
        changed();
    }
    co_return false;
}

QCoro::Task<bool> NativeSettingsViewModel::reloadDanmuTemplateResources(NativeSettingsService service,
                                                                        quint64 generation)
{
    // Same steps as for the tag templates, with one difference: this list comes in a single
    // answer, so there is no paging.
    QPointer<NativeSettingsViewModel> self(this);
    const QString account = accountId();
    m_danmuEditor->dropDetailLoad();
    m_authoritative.danmuTemplatesLoaded = false;
    changed();
    try {
        auto read = service.apiClient.request<QList<NativeDanmuTemplateItem>>(kDanmuTemplates, kPost);
        QList<NativeDanmuTemplateItem> list = co_await std::move(read);
        if (!self || !isCurrentSharedResourceMutation(generation, account) || m_isLoading)
            co_return false;
        m_danmuTemplates = list;
        m_authoritative.danmuTemplatesLoaded = true;
        changed();
        co_return true;
    } catch (...) {
    }
    if (self && isCurrentSharedResourceMutation(generation, account) && !m_isLoading) {
        m_authoritative.danmuTemplatesLoaded = false;
        changed();
    }
    co_return false;
}

QCoro::Task<bool> NativeSettingsViewModel::reloadMappingResources(NativeSettingsService service, quint64 generation)
{
    QPointer<NativeSettingsViewModel> self(this);
    const QString account = accountId();
    // Detail reads begun against the old list are dropped, since mappingGroups below may give
    // groups without a server id a new one.
    m_mappingDetailLoadGuard.invalidate();
    m_authoritative.mappingsLoaded = false;
    changed();
    try {
        auto read = allPages<DanmuMappingItem>(service.apiClient, kMappingPage, account, CancellationToken::none());
        const QList<DanmuMappingItem> list = co_await std::move(read);
        if (!self || !isCurrentSharedResourceMutation(generation, account) || m_isLoading)
            co_return false;
        m_mappings = mappingGroups(list);
        m_authoritative.mappingsLoaded = true;
        changed();
        co_return true;
    } catch (...) {
    }
    if (self && isCurrentSharedResourceMutation(generation, account) && !m_isLoading) {
        m_authoritative.mappingsLoaded = false;
        changed();
    }
    co_return false;
}

// Checks that a room's setting can be read after a write. For the selected room this goes through
// selectRoom, which also refreshes the form; for another room the answer is read and compared but
// not shown.
QCoro::Task<bool> NativeSettingsViewModel::reloadRoomSettingAfterMutation(QString roomID)
{
    const auto room = std::find_if(m_rooms.begin(), m_rooms.end(),
                                   [&roomID](const RoomListItem &r) { return r.id && *r.id == roomID; });
    if (roomID == m_selectedRoomId && room != m_rooms.end()) {
        // Errors are not reported here, because the caller works the returned false into its own
        // message about the write.
        auto select = selectRoom(*room, false);
        co_return co_await std::move(select);
    }
    try {
        auto read = NativeSettingsService(makeClient()).getRoomSetting(roomID);
        const NativeRoomSetting setting = co_await std::move(read);
        const QString answered = setting.id.value_or(QString()).trimmed();
        // An answer without an id is accepted; one that names a different room counts as a failed
        // read. selectRoom applies the same rule.
        co_return answered.isEmpty() || answered == roomID;
    } catch (...) {
        co_return false;
    }
}

// Follows a change to templates or mappings, which rooms refer to by id. It rereads the selected
// room, then tells the listener that shared resources changed. With no room selected the result
// stays true, as there is nothing that could fail.
QCoro::Task<bool> NativeSettingsViewModel::refreshAfterSharedRoomResourceMutation()
{
    QPointer<NativeSettingsViewModel> self(this);
    bool result = true;
    if (!m_selectedRoomId.isEmpty()) {
        auto reread = reloadRoomSettingAfterMutation(m_selectedRoomId);
        result = co_await std::move(reread);
        if (!self)
            co_return false;
    }
    // The listener is optional. It is notified after a failed reread too, because the shared
    // resource has changed either way.
    if (onRoomConfigurationInvalidated) {
        auto notice = onRoomConfigurationInvalidated(NativeRoomConfigurationInvalidation::sharedResources());
        co_await std::move(notice);
    }
    co_return result;
}

// The rules turn the two outcomes into either a status or an error text. A status also clears an
// older error; an error leaves the former status message in place.
void NativeSettingsViewModel::reportSharedResourceMutation(const QString &successMessage, const QString &resourceName,
                                                           bool resourceRefreshed, bool roomRefreshed)
{
    const auto report =
        NativeSettingsRules::sharedResourceReport(successMessage, resourceName, resourceRefreshed, roomRefreshed);
    if (!report.status.isEmpty()) {
        setStatusMessage(report.status);
        setErrorMessage({});
    } else {
        setErrorMessage(report.error);
    }
}

// ---- printer card ----

QCoro::Task<void> NativeSettingsViewModel::refreshPrinters()
{
    // QCoro tasks run at the call up to their first wait, so the flag set below is visible before
    // the caller continues, and a second click ends here.
    if (m_isPrinterBusy || m_isTestPrinting)
        co_return;
    QPointer<NativeSettingsViewModel> self(this);
    m_isPrinterBusy = true;
    changed();
    try {
        auto listing = m_hooks.printers.listPrinters();
        const NativePrinterListResult result = co_await std::move(listing);
        if (!self)
            co_return;
        m_printers = result.devices;
        m_connectedPrinterId = result.selectedId.value_or(QString());
        // A refresh replaces the user's unconnected choice. If the service names printer B, B is
        // both connected and selected; if it names none, the first device is selected and the
        // connected id is empty.
        m_selectedPrinterId = result.selectedId ? *result.selectedId
                              : m_printers.isEmpty() ? QString()
                                                     : m_printers.first().id;
        const auto connected = std::find_if(m_printers.begin(), m_printers.end(), [this](const NativePrinterDevice &d) {
            return d.id == m_connectedPrinterId;
        });
        m_printerStatus = connected == m_printers.end() ? notConnectedStatus : connectedStatus + u'：' + connected->name;
    } catch (...) {
        if (!self)
            co_return;
        // The list, ids and status from the last successful refresh stay as they are. The busy
        // flag is still cleared below, so the user can try again.
        setErrorMessage(describe(std::current_exception()));
    }
    m_isPrinterBusy = false;
    changed();
}

QCoro::Task<void> NativeSettingsViewModel::connectPrinter()
{
    if (m_isPrinterBusy || m_isTestPrinting)
        co_return;
    if (m_selectedPrinterId.isEmpty()) {
        setErrorMessage(choosePrinterMessage);
        co_return;
    }
    QPointer<NativeSettingsViewModel> self(this);
    m_isPrinterBusy = true;
    changed();
    // Carries the exception out of the handler, because co_await is not allowed in a catch block
    // and the recovery below has to wait for an answer.
    std::exception_ptr failure;
    try {
        auto connecting = m_hooks.printers.connect(m_selectedPrinterId);
        const NativePrinterDevice device = co_await std::move(connecting);
        if (!self)
            co_return;
        m_connectedPrinterId = device.id;
        m_printerStatus = connectedStatus + u'：' + device.name;
        setStatusMessage(printerConnectedMessage);
        setErrorMessage({});
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        std::optional<NativePrinterDevice> held;
        try {
            auto asking = m_hooks.printers.connectedDevice();
            // Whether connect failed before or after letting go of an earlier printer cannot be
            // told from the exception, so the held device is asked for. An exception here is
            // ignored and leaves held empty, which is shown as not connected.
            held = co_await std::move(asking);
        } catch (...) {
        }
        if (!self)
            co_return;
        m_connectedPrinterId = held ? held->id : QString();
        m_printerStatus = m_connectedPrinterId.isEmpty() ? notConnectedStatus : connectedStatus;
        // Set after the state is corrected, so the message and the card's status match when the
        // change is signalled.
        setErrorMessage(describe(failure));
    }
    m_isPrinterBusy = false;
    changed();
}

QCoro::Task<void> NativeSettingsViewModel::disconnectPrinter()
{
    if (m_isPrinterBusy || m_isTestPrinting)
        co_return;
    QPointer<NativeSettingsViewModel> self(this);
    m_isPrinterBusy = true;
    changed();
    try {
        auto disconnecting = m_hooks.printers.disconnect();
        co_await std::move(disconnecting);
        if (!self)
            co_return;
        // Only the connection is cleared. m_selectedPrinterId stays, so the same printer can be
        // connected again without choosing it anew.
        m_connectedPrinterId.clear();
        m_printerStatus = notConnectedStatus;
        setStatusMessage(printerDisconnectedMessage);
    } catch (...) {
        if (!self)
            co_return;
        setErrorMessage(describe(std::current_exception()));
    }
    m_isPrinterBusy = false;
    changed();
}

// ---- rooms ----

QCoro::Task<bool> NativeSettingsViewModel::selectRoom(RoomListItem room, bool reportError)
{
    // Makes a room the selected one and reads its setting into the form. The room is taken by
    // value since m_rooms may be replaced during the wait. True means the form now holds this
    // room's setting; false means refused, failed or overtaken.
    QPointer<NativeSettingsViewModel> self(this);
    const QString roomID = room.id.value_or(QString()).trimmed();
    const QString user = accountId();
    // Refused without a message: the room needs a non-blank id, the lists must belong to the
    // signed-in account, and the four resources must be loaded, because the setting refers to
    // templates and mappings by id.
    if (!room.id || roomID.isEmpty() || user.isEmpty() || user != m_settingsDataUserId || !m_authoritative.isComplete())
        co_return false;
    m_roomSettingLoadTask.cancel();
    const NativeSettingsRequestGuard::Session session = m_roomSettingLoadGuard.begin(roomID, user);
    m_selectedRoomId = roomID;
    m_isLoadingRoomSetting = true;
    // The former room's values are cleared before the wait. With m_loadedRoomSettingId empty,
    // saving is blocked until the answer for this room has arrived.
    m_selectedRoomTemplateId.clear();
    m_selectedRoomDanmuIds.clear();
    m_selectedRoomMappingIds.clear();
    m_loadedRoomSettingId.clear();
    m_loadedRoomSettingUpdatedTime.clear();
    m_errorMessage.clear();
    changed();

    const CancellationToken token;
    m_roomSettingLoadTask = token;
    std::optional<NativeRoomSetting> setting;
    std::exception_ptr failure;
    try {
        auto read = makeClient().request<NativeRoomSetting>(
            QStringLiteral("/app/cvLiveTag/getUserRoomPostage/") + APIPath::segment(roomID), kPost, std::nullopt, {},
            token);
        setting.emplace(co_await std::move(read));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    // The generation shows whether another selection has begun since, even of the same room.
    // Choosing A, B and then A again gives three generations, and only the last answer is used.
    const bool current = m_roomSettingLoadGuard.generation == session.generation && m_selectedRoomId == roomID &&
                         accountId() == user;
    // An overtaken call must not clear the flag, as it then stands for the newer read.
    if (current) {
        m_isLoadingRoomSetting = false;
        changed();
    }
    if (!current)
        co_return false;
    // An answer for another room is turned into a failure, so that its values cannot be saved
    // under this room's id. A blank id in the answer is accepted.
    if (!failure && !setting->id.value_or(QString()).trimmed().isEmpty() && setting->id->trimmed() != roomID)
        failure = std::make_exception_ptr(NativeSettingsValidationError(otherRoomAnswerMessage));
    if (failure) {
        // The room stays selected but not loaded, so canSaveRoomConfiguration stays false.
        // Cancellation is not reported, since it comes from a newer selection, a reset or a
        // reload.
        if (!AppCancellation::isCancellation(failure) && reportError)
            setErrorMessage(describe(failure));
        co_return false;
    }
    m_firstOrderPostage = setting->firstOrderPostage.value_or(Decimal());
    m_selectedRoomTemplateId = setting->templateId.value_or(QString());
    m_selectedRoomDanmuIds = NativeConfigurationIDList::normalize(setting->danmuTemplateIds.value_or(QStringList()));
    // The id list is preferred, and the text field is parsed only when that list gives nothing.
    if (m_selectedRoomDanmuIds.isEmpty())
        m_selectedRoomDanmuIds = NativeConfigurationIDList::parse(setting->danmuTemplate);
    m_selectedRoomMappingIds = NativeConfigurationIDList::resolveCanonicalWithDerivedFallback(
        setting->danmuMapping, setting->danmuMappingIds.value_or(QStringList()));
    const std::optional<qint64> mode = setting->printMode;
    // A missing or unknown mode becomes stable, the same value resetRoomSelection uses.
    m_roomPrintSpeedMode = printSpeedModeFromRaw(mode).value_or(NativeRoomPrintSpeedMode::stable);
    // Set after the form fields, since this id is what declares them to be the room's real values.
    // The updated time is kept to be sent back with the save.
    m_loadedRoomSettingId = roomID;
    m_loadedRoomSettingUpdatedTime = setting->updatedTime.value_or(QString());
    changed();
    co_return true;
}

// Leaves no room selected and makes a running read stale. The loading flag is cleared here because
// that read, once overtaken, will not clear it.
void NativeSettingsViewModel::resetRoomSelection()
{
    m_roomSettingLoadTask.cancel();
    m_roomSettingLoadGuard.invalidate();
    m_selectedRoomId.clear();
    m_selectedRoomTemplateId.clear();
    m_selectedRoomDanmuIds.clear();
    m_selectedRoomMappingIds.clear();
    m_loadedRoomSettingId.clear();
    m_loadedRoomSettingUpdatedTime.clear();
    m_firstOrderPostage = Decimal();
    m_roomPrintSpeedMode = NativeRoomPrintSpeedMode::stable;
    m_isLoadingRoomSetting = false;
    changed();
}

// Switching platform selects the first room of the new filter, which still includes the search
// text. With no match the selection is emptied, so a hidden room is not left in the form.
QCoro::Task<void> NativeSettingsViewModel::setRoomPlatform(QString platform)
{
    if (platform == m_roomPlatform)
        co_return;
    m_roomPlatform = platform;
    changed();
    const QList<RoomListItem> shown = filteredRooms();
    if (shown.isEmpty()) {
        resetRoomSelection();
        co_return;
    }
    auto select = selectRoom(shown.first(), true);
    co_await std::move(select);
}

// Handles a room requested before the lists were loaded. The result says whether there was a
// request, not whether the room could be selected.
QCoro::Task<bool> NativeSettingsViewModel::consumePendingRoomSelectionIfNeeded()
{
    if (pendingRoomSelectionId.isEmpty())
        co_return false;
    // Taken out and emptied in one step, so a later load does not jump back to this room.
    const QString pending = std::exchange(pendingRoomSelectionId, QString());
    const auto room = std::find_if(m_rooms.begin(), m_rooms.end(),
                                   [&pending](const RoomListItem &r) { return r.id && *r.id == pending; });
    if (room == m_rooms.end()) {
        m_selectedRoomId.clear();
        setErrorMessage(roomMissingMessage);
        // True although nothing was selected: otherwise load() would go on to select another room,
        // and selectRoom would clear this error message.
        co_return true;
    }
    // Platform and search are adjusted so that the requested room appears in the filtered list.
    m_roomPlatform = NativeSettingsRules::platformCode(*room);
    m_roomSearch.clear();
    changed();
    auto select = selectRoom(*room, true);
    co_await std::move(select);
    co_return true;
}

// Checks the form, sends it, reads the room back whatever the outcome and then reports. Each
// failed check sets its own message and returns before the write begins, so nothing has to be
// released on those paths.
QCoro::Task<void> NativeSettingsViewModel::saveRoom()
{
    if (m_isSavingRoomConfiguration)
        co_return;
    QPointer<NativeSettingsViewModel> self(this);
    const QString user = accountId();
    if (user.isEmpty() || user != m_settingsDataUserId) {
        // The lists belong to another account, so they are marked as not loaded, and selecting or
        // saving rooms is refused until the next load.
        m_authoritative = {};
        setErrorMessage(accountChangedMessage);
        co_return;
    }
    if (!m_authoritative.isComplete()) {
        setErrorMessage(resourcesIncompleteMessage);
        co_return;
    }
    if (m_selectedRoomId.isEmpty()) {
        setErrorMessage(chooseRoomMessage);
        co_return;
    }
    // Covers both a read still under way and one that failed; in either case the fields are not
    // the room's own.
    if (m_loadedRoomSettingId != m_selectedRoomId || m_isLoadingRoomSetting) {
        setErrorMessage(roomSettingLoadingMessage);
        co_return;
    }
    if (m_selectedRoomTemplateId.isEmpty()) {
        setErrorMessage(chooseTagTemplateMessage);
        co_return;
    }
    const auto item = std::find_if(m_tagTemplates.begin(), m_tagTemplates.end(),
                                   [this](const TagTemplateItem &t) { return t.id == m_selectedRoomTemplateId; });
    // The request carries the template's layout text as well as its id, so a template that has
    // left the list or has no layout cannot be sent.
    if (item == m_tagTemplates.end() || !item->templateLayout || item->templateLayout->isEmpty()) {
        setErrorMessage(tagTemplateIncompleteMessage);
        co_return;
    }
    NativeRoomSettingUpdateRequest body;
    body.id = m_selectedRoomId;
    // The time read with the setting goes back with the save when there was one; an empty text is
    // not sent.
    if (!m_loadedRoomSettingUpdatedTime.isEmpty())
        body.updatedTime = m_loadedRoomSettingUpdatedTime;
    // Ids are joined with commas in their selected order: 3 and 8 become "3,8", and no selection
    // gives an empty text.
    body.danmuMapping = m_selectedRoomMappingIds.join(u',');
    body.danmuTemplate = m_selectedRoomDanmuIds.join(u',');
    body.templateLayout = *item->templateLayout;
    body.templateId = m_selectedRoomTemplateId;
    body.firstOrderPostage = m_firstOrderPostage;
    body.printMode = int(m_roomPrintSpeedMode);
    const std::optional<quint64> generation = beginSharedResourceMutation();
    if (!generation) {
        setErrorMessage(busyMessage);
        co_return;
    }
    // Set after beginSharedResourceMutation, because that function refuses while this flag is set.
    m_isSavingRoomConfiguration = true;
    changed();

    std::exception_ptr failure;
    try {
        auto request = makeClient().requestVoid(kUpdateRoom, kPost, body.toJson());
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    bool conflict = false;
    if (failure) {
        try {
            // An exception_ptr can be examined only by throwing it again. Exceptions not derived
            // from std::exception leave conflict false and count as an ordinary failure.
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            conflict = NativeRoomConfigurationSavePolicy::isConflict(error);
        } catch (...) {
        }
    }
    // Done after failure too: a conflict means the server's values differ from the form, and a
    // request that failed on the way back may still have been carried out. body.id is used because
    // the selection can change during the wait.
    auto reread = reloadRoomSettingAfterMutation(body.id);
    const bool reread_ok = co_await std::move(reread);
    if (!self)
        co_return;
    if (onRoomConfigurationInvalidated) {
        auto notice = onRoomConfigurationInvalidated(NativeRoomConfigurationInvalidation::room(body.id));
        co_await std::move(notice);
        if (!self)
            co_return;
    }
    using Outcome = NativeSettingsRules::SaveRequestOutcome;
    // The report combines three facts: how the request ended, whether the reread worked and
    // whether the template warning applies. The warning is worked out here, after the reread has
    // set the room's template.
    const Outcome outcome = !failure ? Outcome::succeeded : conflict ? Outcome::conflict : Outcome::failed;
    const auto report = NativeSettingsRules::roomSaveReport(outcome, reread_ok, facebookRoomTemplateWarning(),
                                                            failure ? describe(failure) : QString());
    if (!report.status.isEmpty()) {
        setStatusMessage(report.status);
        setErrorMessage({});
    } else {
        setErrorMessage(report.error);
    }
    // The save flag is cleared in any case, while releaseMutation acts only if no load has raised
    // the generation since.
    m_isSavingRoomConfiguration = false;
    releaseMutation(*generation);
    changed();
}

// Deletes the room on the server first; the list is touched only after that succeeded. An empty id
// is ignored.
QCoro::Task<void> NativeSettingsViewModel::deleteRoom(QString id)
{
    if (id.isEmpty())
        co_return;
    QPointer<NativeSettingsViewModel> self(this);
    try {
        auto request = NativeSettingsService(makeClient()).deleteRoom(id);
        co_await std::move(request);
    } catch (...) {
        if (self)
            setErrorMessage(describe(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    // The room is removed locally instead of loading the whole list again, and the app state is
    // told so that other parts can follow.
    m_rooms.removeIf([&id](const RoomListItem &room) { return room.id == id; });
    if (m_appState)
        m_appState->notifyRoomDeleted(id);
    setStatusMessage(roomDeletedMessage);
    // The form still showed the deleted room, so the first remaining room under the current filter
    // takes its place. If another room was selected, it stays.
    if (m_selectedRoomId == id) {
        m_selectedRoomId.clear();
        changed();
        const QList<RoomListItem> shown = filteredRooms();
        if (!shown.isEmpty()) {
            auto select = selectRoom(shown.first(), true);
            co_await std::move(select);
        }
    }
}

// ---- templates ----

QCoro::Task<void> NativeSettingsViewModel::editTagTemplate(QString id)
{
    co_await m_tagEditor->editTemplate(std::move(id));
}

void NativeSettingsViewModel::startNewTagTemplate() { m_tagEditor->startNew(); }

QCoro::Task<void> NativeSettingsViewModel::selectDanmuTemplate(QString id)
{
    auto select = m_danmuEditor->selectDanmuTemplate(std::move(id));
    co_await std::move(select);
}

void NativeSettingsViewModel::startNewDanmuTemplate() { m_danmuEditor->startNewDanmuTemplate(); }

QCoro::Task<void> NativeSettingsViewModel::deleteTagTemplate(QString id)
{
    auto run = deleteSharedTemplate(std::move(id), true);
    co_await std::move(run);
}

QCoro::Task<void> NativeSettingsViewModel::deleteDanmuTemplate(QString id)
{
    auto run = m_danmuEditor->deleteDanmuTemplate(std::move(id));
    co_await std::move(run);
}

// Deletes a tag template or a danmu template, chosen by the flag. After the request come the list,
// the editor, the selected room and the report, in that order, and the generation is held until
// the end so that no other write gets in between.
QCoro::Task<void> NativeSettingsViewModel::deleteSharedTemplate(QString id, bool tag)
{
    QPointer<NativeSettingsViewModel> self(this);
    const QString account = accountId();
    if (account.isEmpty() || account != m_settingsDataUserId || id.isEmpty())
        co_return;
    const std::optional<quint64> generation = beginSharedResourceMutation();
    if (!generation) {
        setErrorMessage(busyMessage);
        co_return;
    }
    const NativeSettingsService service(makeClient());
    std::exception_ptr failure;
    try {
        auto request = tag ? service.deleteTagTemplate(id) : service.deleteDanmuTemplate(id);
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The error is shown only if the write still belongs to the present account and
        // generation; the release is attempted regardless and checks for itself.
        if (isCurrentSharedResourceMutation(*generation, account))
            setErrorMessage(describe(failure));
        releaseMutation(*generation);
        co_return;
    }
    if (isCurrentSharedResourceMutation(*generation, account)) {
        // The list has to be read before the room, because selectRoom refuses while one of the
        // resources is marked as not loaded. If this reload fails, the room reread fails with it.
        auto reload = tag ? reloadTagTemplateResources(service, *generation)
                          : reloadDanmuTemplateResources(service, *generation);
        const bool listed = co_await std::move(reload);
        if (!self)
            co_return;
        // An editor still showing the deleted template would save to an id that no longer exists,
        // so it goes back to a blank draft.
        if (tag && m_editingTagTemplateId == id)
            startNewTagTemplate();
        if (!tag && m_danmuEditor->selectedDanmuTemplateId() == id)
            startNewDanmuTemplate();
        auto refresh = refreshAfterSharedRoomResourceMutation();
        const bool roomRead = co_await std::move(refresh);
        if (!self)
            co_return;
        // Asked again because a load or account change may have happened during the rereads; the
        // report would then concern data that is no longer shown.
        if (isCurrentSharedResourceMutation(*generation, account)) {
            reportSharedResourceMutation(tag ? QStringLiteral("标签模板已删除") : QStringLiteral("弹幕格式已删除"),
                                         tag ? QStringLiteral("标签模板") : QStringLiteral("弹幕格式"), listed,
                                         roomRead);
        }
    }
    releaseMutation(*generation);
}

// ---- mappings ----

std::optional<NativeMappingGroup> NativeSettingsViewModel::mappingById(const QString &id) const
{
    // Returns a copy, so the result remains usable when m_mappings is replaced by a reload.
    for (const NativeMappingGroup &group : m_mappings) {
        if (group.id == id)
            return group;
    }
    return std::nullopt;
}

// Fills the mapping editor from a group, or empties it for a new one when there is none. An empty
// m_editingMappingId is what makes saveMapping add instead of update.
void NativeSettingsViewModel::editMapping(const std::optional<NativeMappingGroup> &group)
{
    m_mappingDetailLoadGuard.invalidate();
    m_editingMappingId = group ? group->id : QString();
    m_mappingName = group ? group->name : QString();
    m_mappingEntries = group && !group->entries.isEmpty() ? group->entries : oneMappingEntry();
    changed();
}

// Loads the group's content as a new mapping: the editing id is cleared and the rows get ids of
// their own. This is also the way to keep a mapping that has no server id, since the copy is saved
// as a new one.
void NativeSettingsViewModel::copyMapping(const NativeMappingGroup &group)
{
    m_editingMappingId.clear();
    m_mappingName = AppText::fill(QStringLiteral("{0} - 副本"), {group.name});
    m_mappingEntries.clear();
    for (const NativeMappingEntry &entry : group.entries)
        m_mappingEntries.append({freshId(), entry.text, entry.value});
    changed();
}

// Validates the draft, writes it and rereads the mappings and the selected room. A validation
// error ends the method before any request.
QCoro::Task<void> NativeSettingsViewModel::saveMapping()
{
    QPointer<NativeSettingsViewModel> self(this);
    NativeSettingsRules::MappingDraft draft;
    try {
        draft = NativeSettingsRules::validateMapping(m_mappingName, m_mappingEntries);
    } catch (const NativeSettingsValidationError &error) {
        setErrorMessage(error.message());
        co_return;
    }
    const QString account = accountId();
    if (account.isEmpty() || account != m_settingsDataUserId) {
        setErrorMessage(accountChangedMessage);
        co_return;
    }
    // Updating needs an id the server knows. The ids in this set were made by the page.
    if (m_unaddressableMappingIds.contains(m_editingMappingId)) {
        setErrorMessage(mappingWithoutIdSaveMessage);
        co_return;
    }
    const std::optional<quint64> generation = beginSharedResourceMutation();
    if (!generation) {
        setErrorMessage(busyMessage);
        co_return;
    }
    NativeMappingSaveRequest body;
    body.id = m_editingMappingId;
    body.danmuMappingName = draft.name;
    // The entries travel as JSON text inside a string field, not as a nested array.
    body.danmuMappingElement = compactEntriesText(draft.entries);
    const NativeSettingsService service(makeClient());
    std::exception_ptr failure;
    try {
        // An empty editing id selects the add path, any other the update path. No wait lies
        // between filling the body and this choice, so both see the same id.
        auto request =
            service.apiClient.requestVoid(m_editingMappingId.isEmpty() ? kAddMapping : kUpdateMapping, kPost, body.toJson());
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        if (isCurrentSharedResourceMutation(*generation, account))
            setErrorMessage(describe(failure));
        releaseMutation(*generation);
        co_return;
    }
    if (isCurrentSharedResourceMutation(*generation, account)) {
        auto reload = reloadMappingResources(service, *generation);
        const bool listed = co_await std::move(reload);
        if (!self)
            co_return;
        // After a successful save the editor is emptied, even if the reload failed. Saving once
        // more therefore does not repeat the add.
        editMapping(std::nullopt);
        auto refresh = refreshAfterSharedRoomResourceMutation();
        const bool roomRead = co_await std::move(refresh);
        if (!self)
            co_return;
        if (isCurrentSharedResourceMutation(*generation, account))
            reportSharedResourceMutation(QStringLiteral("弹幕映射已保存"), QStringLiteral("弹幕映射"), listed, roomRead);
    }
    releaseMutation(*generation);
}

// Follows the same steps as a template deletion. It returns without a message when the data is not
// the signed-in account's, and with one when the mapping has no server id.
QCoro::Task<void> NativeSettingsViewModel::deleteMapping(QString id)
{
    QPointer<NativeSettingsViewModel> self(this);
    const QString account = accountId();
    if (account.isEmpty() || account != m_settingsDataUserId)
        co_return;
    if (m_unaddressableMappingIds.contains(id)) {
        setErrorMessage(mappingWithoutIdDeleteMessage);
        co_return;
    }
    const std::optional<quint64> generation = beginSharedResourceMutation();
    if (!generation) {
        setErrorMessage(busyMessage);
        co_return;
    }
    const NativeSettingsService service(makeClient());
    std::exception_ptr failure;
    try {
        auto request = service.deleteMapping(id);
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        if (isCurrentSharedResourceMutation(*generation, account))
            setErrorMessage(describe(failure));
        releaseMutation(*generation);
        co_return;
    }
    if (isCurrentSharedResourceMutation(*generation, account)) {
        auto reload = reloadMappingResources(service, *generation);
        const bool listed = co_await std::move(reload);
        if (!self)
            co_return;
        // Another mapping may be open in the editor; its draft is left alone.
        if (m_editingMappingId == id)
            editMapping(std::nullopt);
        auto refresh = refreshAfterSharedRoomResourceMutation();
        const bool roomRead = co_await std::move(refresh);
        if (!self)
            co_return;
        if (isCurrentSharedResourceMutation(*generation, account))
            reportSharedResourceMutation(QStringLiteral("弹幕映射已删除"), QStringLiteral("弹幕映射"), listed, roomRead);
    }
    releaseMutation(*generation);
}

// ---- shelves and blacklist ----

QList<NativeShelfRange> NativeSettingsViewModel::validateShelfRanges() const
{
    // Throws NativeSettingsValidationError for ranges that break the rules; sendSortSetting
    // catches it and shows the message.
    return NativeSettingsRules::validateShelfRanges(m_shelfRanges);
}

// Sends a setting so that two requests of the same kind do not overlap. The turn member separates
// the kinds: the sort and blacklist settings have their own and do not hold each other up. send
// must report failure by returning false, since an exception would leave running set.
QCoro::Task<void> NativeSettingsViewModel::saveInTurns(SaveTurn NativeSettingsViewModel::*turn,
                                                       std::function<QCoro::Task<bool>()> send, QString savedMessage)
{
    QPointer<NativeSettingsViewModel> self(this);
    // A save asked for during a send is only noted. Three more clicks set the same flag and lead
    // to one further round, which reads the form as it is by then.
    if ((this->*turn).running) {
        (this->*turn).again = true;
        co_return;
    }
    (this->*turn).running = true;
    bool saved = false;
    // The flag is cleared before sending, so that a request made during this round is seen by the
    // loop condition.
    do {
        (this->*turn).again = false;
        auto round = send();
        saved = co_await std::move(round);
        if (!self)
            co_return;
        // A later save still goes out after a failed one: its values are the merchant's last word.
    } while ((this->*turn).again);
    (this->*turn).running = false;
    // The last round decides. Failure followed by success shows the saved message and clears the
    // error; success followed by failure leaves the error that send has set.
    if (saved) {
        setStatusMessage(savedMessage);
        setErrorMessage({});
    }
}

QCoro::Task<void> NativeSettingsViewModel::saveSortSetting()
{
    // This function is no coroutine itself; it hands on the task from saveInTurns. The lambda is
    // called once per round, so each round collects the current form values.
    return saveInTurns(&NativeSettingsViewModel::m_sortSave, [this] { return sendSortSetting(); }, sortSavedMessage);
}

QCoro::Task<void> NativeSettingsViewModel::saveBlacklist()
{
    return saveInTurns(&NativeSettingsViewModel::m_blacklistSave, [this] { return sendBlacklist(); }, blacklistSavedMessage);
}

QCoro::Task<bool> NativeSettingsViewModel::sendSortSetting()
{
    QPointer<NativeSettingsViewModel> self(this);
    // Saving over a setting never read for this account would replace the merchant's own with
    // the page's defaults.
    const QString account = accountId();
    if (account.isEmpty() || account != m_settingsDataUserId || m_sortSettingUserId != account) {
        setErrorMessage(sortNotLoadedMessage);
        co_return false;
    }
    NativeSortSettingSaveRequest body;
    // Validation is part of the round, so ranges edited during an earlier send are checked before
    // they go out.
    try {
        body.ranges = validateShelfRanges();
    } catch (const NativeSettingsValidationError &error) {
        setErrorMessage(error.message());
        co_return false;
    }
    body.id = m_sortSettingId;
    // Written as 1 or 0, matching load(), which reads exactly 1 as on.
    body.isRefreshIndexNumber = m_refreshIndexNumber ? 1 : 0;
    try {
        auto request = makeClient().requestVoid(kUpdateSort, kPost, body.toJson());
        co_await std::move(request);
    } catch (...) {
        if (self)
            setErrorMessage(describe(std::current_exception()));
        co_return false;
    }
    co_return true;
}

// One round of the blacklist save. False means that nothing was confirmed and a message has been
// set if the page still exists; the success message is left to saveInTurns.
QCoro::Task<bool> NativeSettingsViewModel::sendBlacklist()
{
    QPointer<NativeSettingsViewModel> self(this);
    const QString account = accountId();
    // The third condition is the important one: the settings data can be loaded while the optional
    // blacklist request failed, and the form then shows defaults or older values.
    if (account.isEmpty() || account != m_settingsDataUserId || m_blacklistSettingUserId != account) {
        setErrorMessage(blacklistNotLoadedMessage);
        co_return false;
    }
    NativeBlacklistSettingSaveRequest body;
    body.userId = account;
    body.id = m_blacklistSettingId;
    body.isPrintFlag = m_blacklistMode;
    body.blackLevel = m_blackLevel;
    try {
        auto request = makeClient().requestVoid(kUpdateBlacklist, kPost, body.toJson());
        co_await std::move(request);
    } catch (...) {
        if (self)
            setErrorMessage(describe(std::current_exception()));
        co_return false;
    }
    co_return true;
}

// ---- view actions ----

void NativeSettingsViewModel::chooseTab(const QString &raw)
{
    // A name that matches no tab is ignored.
    if (const auto tab = NativeSettingsTabs::fromRawValue(raw))
        detach(activateTab(*tab));
}

void NativeSettingsViewModel::choosePlatform(const QString &code) { detach(setRoomPlatform(code)); }

void NativeSettingsViewModel::chooseRoom(const QString &id)
{
    for (const RoomListItem &room : m_rooms) {
        if (room.id.value_or(QString()) == id) {
            // The coroutine gets its own copy of the room, and the loop is left at once because
            // selecting signals a change whose listeners may alter the list.
            detach(selectRoom(room, true));
            return;
        }
    }
}

void NativeSettingsViewModel::chooseTagTemplate(const QString &id) { setSelectedRoomTemplateId(id); }

void NativeSettingsViewModel::toggleMapping(const QString &id)
{
    // A room stores mapping ids on the server, so an id made by the page cannot be bound.
    if (m_unaddressableMappingIds.contains(id)) {
        setErrorMessage(mappingWithoutIdBindMessage);
        return;
    }
    // The new state is the opposite of the present one: an id already selected is taken out,
    // another is put in.
    setSelectedRoomMappingIds(
        NativeConfigurationIDList::setting(id, !m_selectedRoomMappingIds.contains(id), m_selectedRoomMappingIds));
}

void NativeSettingsViewModel::toggleDanmuTemplate(const QString &id)
{
    if (id.isEmpty())
        return;
    setSelectedRoomDanmuIds(
        NativeConfigurationIDList::setting(id, !m_selectedRoomDanmuIds.contains(id), m_selectedRoomDanmuIds));
}

// The limit lies in postageUp: canIncreasePostage compares its result with the present value, and
// no difference means the top has been reached.
void NativeSettingsViewModel::increasePostage()
{
    if (canIncreasePostage())
        setFirstOrderPostage(NativeSettingsRules::postageUp(m_firstOrderPostage));
}

void NativeSettingsViewModel::decreasePostage()
{
    if (canDecreasePostage())
        setFirstOrderPostage(NativeSettingsRules::postageDown(m_firstOrderPostage));
}

void NativeSettingsViewModel::choosePrintSpeed(int raw)
{
    // Numbers that match no mode are ignored, so the former choice stays.
    if (const auto mode = printSpeedModeFromRaw(raw))
        setRoomPrintSpeedMode(*mode);
}

void NativeSettingsViewModel::startSaveRoom() { detach(saveRoom()); }

// Asks before deleting; deleteRoom runs only from the confirmation's callback. A room missing from
// the list is still asked about, with an empty name.
void NativeSettingsViewModel::confirmDeleteRoom(const QString &id)
{
    if (id.isEmpty())
        return;
    const auto room = std::find_if(m_rooms.begin(), m_rooms.end(), [&id](const RoomListItem &r) { return r.id == id; });
    const QString name = room == m_rooms.end() ? QString() : room->displayName();
    // The dialog can outlast the page, so the callback holds a QPointer and its own copy of the id
    // instead of this and a reference.
    QPointer<NativeSettingsViewModel> self(this);
    AppConfirmationCenter::shared().present(
        QStringLiteral("删除直播间"),
        AppText::fill(QStringLiteral("确认删除“{0}”吗？删除后将从直播间列表移除，历史直播批次仍会保留。"), {name}),
        kConfirmDelete, kTrash, AppConfirmationTone::destructive, [self, id] {
            if (self)
                detach(self->deleteRoom(id));
        });
}

// An id that is not found gives an empty optional, which opens a blank editor.
void NativeSettingsViewModel::chooseMapping(const QString &id) { editMapping(mappingById(id)); }

void NativeSettingsViewModel::copyMappingById(const QString &id)
{
    if (const auto group = mappingById(id))
        copyMapping(*group);
}

void NativeSettingsViewModel::startNewMapping() { editMapping(std::nullopt); }

void NativeSettingsViewModel::setMappingEntryText(int index, const QString &text)
{
    // A field left over from a removed row addresses nothing.
    if (index < 0 || index >= m_mappingEntries.size() || m_mappingEntries.at(index).text == text)
        return;
    m_mappingEntries[index].text = text;
    changed();
}

// The text and value setters skip an equal value, so a field that writes back what it was just
// given does not cause another signal.
void NativeSettingsViewModel::setMappingEntryValue(int index, const QString &value)
{
    if (index < 0 || index >= m_mappingEntries.size() || m_mappingEntries.at(index).value == value)
        return;
    m_mappingEntries[index].value = value;
    changed();
}

void NativeSettingsViewModel::addMappingRow()
{
    m_mappingEntries.append({freshId(), {}, {}});
    changed();
}

void NativeSettingsViewModel::removeMappingRow(int index)
{
    // The last remaining row cannot be removed, so the editor is not left without a place to type.
    if (m_mappingEntries.size() < 2 || index < 0 || index >= m_mappingEntries.size())
        return;
    m_mappingEntries.removeAt(index);
    changed();
}

void NativeSettingsViewModel::startSaveMapping() { detach(saveMapping()); }

void NativeSettingsViewModel::confirmDeleteMapping(const QString &id)
{
    const std::optional<NativeMappingGroup> group = mappingById(id);
    if (!group)
        return;
    // The name in the question is fixed when the dialog opens, while the id is checked again by
    // deleteMapping when it is confirmed.
    QPointer<NativeSettingsViewModel> self(this);
    AppConfirmationCenter::shared().present(
        QStringLiteral("删除弹幕映射"), AppText::fill(QStringLiteral("删除“{0}”后无法恢复，请确认是否继续。"), {group->name}),
        kConfirmDelete, kTrash, AppConfirmationTone::destructive, [self, id] {
            if (self)
                detach(self->deleteMapping(id));
        });
}

void NativeSettingsViewModel::addShelfRow()
{
    NativeShelfRange range;
    // The suggested code is the new row's position: with two rows present the third gets "3". It
    // can be changed through setShelfCode.
    range.code = QString::number(m_shelfRanges.size() + 1);
    m_shelfRanges.append(range);
    changed();
}

void NativeSettingsViewModel::removeShelfRow(int index)
{
    // As with the mapping rows, one range has to remain.
    if (m_shelfRanges.size() < 2 || index < 0 || index >= m_shelfRanges.size())
        return;
    m_shelfRanges.removeAt(index);
    changed();
}

void NativeSettingsViewModel::setShelfCode(int index, const QString &code)
{
    if (index < 0 || index >= m_shelfRanges.size() || m_shelfRanges.at(index).code == code)
        return;
    m_shelfRanges[index].code = code;
    changed();
}

// Stores what the filter keeps of the typed text and returns it, so that the input field can show
// the accepted form. The return value is needed even when nothing changed: the field may hold
// rejected characters while the stored bound is the same.
QString NativeSettingsViewModel::setShelfStart(int index, const QString &typed)
{
    const QString kept = NativeSettingsRules::filterShelfBound(typed);
    if (index >= 0 && index < m_shelfRanges.size() && m_shelfRanges.at(index).start != kept) {
        m_shelfRanges[index].start = kept;
        changed();
    }
    return kept;
}

QString NativeSettingsViewModel::setShelfEnd(int index, const QString &typed)
{
    const QString kept = NativeSettingsRules::filterShelfBound(typed);
    // An index outside the rows stores nothing, but the caller still receives the filtered text.
    if (index >= 0 && index < m_shelfRanges.size() && m_shelfRanges.at(index).end != kept) {
        m_shelfRanges[index].end = kept;
        changed();
    }
    return kept;
}

void NativeSettingsViewModel::startSaveSortSetting() { detach(saveSortSetting()); }
void NativeSettingsViewModel::startSaveBlacklist() { detach(saveBlacklist()); }
void NativeSettingsViewModel::startRefreshPrinters() { detach(refreshPrinters()); }
void NativeSettingsViewModel::startConnectPrinter() { detach(connectPrinter()); }
void NativeSettingsViewModel::startDisconnectPrinter() { detach(disconnectPrinter()); }

void NativeSettingsViewModel::confirmDeleteTagTemplate(const QString &id)
{
    // Held weakly for the callback, which can run after the page is gone. The deletion itself
    // checks the account and the busy state once it starts.
    QPointer<NativeSettingsViewModel> self(this);
    AppConfirmationCenter::shared().present(QStringLiteral("删除标签模板"), QStringLiteral("删除后无法恢复，请确认是否继续。"),
                                            kConfirmDelete, kTrash, AppConfirmationTone::destructive, [self, id] {
                                                if (self)
                                                    detach(self->deleteTagTemplate(id));
                                            });
}

void NativeSettingsViewModel::confirmDeleteDanmuTemplate(const QString &id) { m_danmuEditor->confirmDeleteTemplate(id); }

void NativeSettingsViewModel::chooseTagTemplateForEditing(const QString &id) { detach(editTagTemplate(id)); }
void NativeSettingsViewModel::chooseDanmuTemplateForEditing(const QString &id) { detach(selectDanmuTemplate(id)); }

// ---- view properties ----

QVariantList NativeSettingsViewModel::platformOptions() const
{
    // The values are live type codes as text; facebookRoomTemplateWarning relies on 7 being
    // Facebook.
    return {QVariantMap{{QStringLiteral("label"), QStringLiteral("TikTok")}, {QStringLiteral("value"), QStringLiteral("0")}},
            QVariantMap{{QStringLiteral("label"), QStringLiteral("Shopee")}, {QStringLiteral("value"), QStringLiteral("6")}},
            QVariantMap{{QStringLiteral("label"), QStringLiteral("Facebook")}, {QStringLiteral("value"), QStringLiteral("7")}}};
}

// Rows for the rooms that pass the filter. A room without an id appears with an empty one: it can
// be neither deleted nor active, and the check for a present id keeps it from matching an empty
// selection.
QVariantList NativeSettingsViewModel::roomRows() const
{
    QVariantList rows;
    for (const RoomListItem &room : filteredRooms()) {
        const QString id = room.id.value_or(QString());
        rows.append(QVariantMap{{QStringLiteral("id"), id},
                                {QStringLiteral("displayName"), room.displayName()},
                                {QStringLiteral("handle"), room.handle()},
                                {QStringLiteral("initial"), room.displayName().left(1)},
                                {QStringLiteral("roomUrl"), room.roomUrl.value_or(QString())},
                                {QStringLiteral("liveType"), room.liveType ? QVariant(*room.liveType) : QVariant()},
                                {QStringLiteral("active"), room.id.has_value() && id == m_selectedRoomId},
                                {QStringLiteral("canDelete"), !id.isEmpty()}});
    }
    return rows;
}

// Describes each tag template as a small preview card. Element positions are fractions of the tag
// and become view units by multiplying with the preview size.
QVariantList NativeSettingsViewModel::tagTemplateCards() const
{
    QVariantList cards;
    for (const TagTemplateItem &item : m_tagTemplates) {
        const NativeTagLayout layout = NativeTagLayout::parse(item.templateLayout);
        const QSizeF size = NativeSettingsRules::tagPreviewSize(layout, 156, 80);
        // View units per millimetre. The lower bound of 1 avoids a division by zero for a layout
        // without a width.
        const double scale = size.width() / std::max(layout.tagWidth, 1.0);
        QVariantList elements;
        for (const NativeTagElement &element : layout.elements) {
            elements.append(QVariantMap{
                {QStringLiteral("x"), std::clamp(element.x, 0.0, 1.0) * size.width()},
                {QStringLiteral("y"), std::clamp(element.y, 0.0, 1.0) * size.height()},
                // Font sizes are printer dots.
                {QStringLiteral("fontSize"),
                 std::max(4.0, element.fontSize * 25.4 / double(std::max<qint64>(layout.dpi, 1)) * scale)},
                {QStringLiteral("bold"), element.bond},
                {QStringLiteral("text"), element.elementValue.isEmpty() ? element.elementKey : element.elementValue}});
        }
        const QString id = item.id.value_or(QString());
        QVariantMap card;
        card.insert(QStringLiteral("id"), id);
        card.insert(QStringLiteral("name"), NativeSettingsRules::tagTemplateName(item));
        // True only if both name fields are absent. A name that is present but empty does not
        // count as unnamed.
        card.insert(QStringLiteral("unnamed"), !item.templateName.has_value() && !item.tagTemplateName.has_value());
        card.insert(QStringLiteral("sizeText"), QString(NativeSettingsRules::millimetres(layout.tagWidth) + QStringLiteral(" × ") +
                                                            NativeSettingsRules::millimetres(layout.tagHeight) +
                                                            QStringLiteral(" mm")));
        card.insert(QStringLiteral("instruction"), layout.instructionType.toUpper());
        // Selected marks the template of the chosen room, editing the one opened in the tag
        // editor. A template without an id gets neither mark, even while those members are empty.
        card.insert(QStringLiteral("selected"), !id.isEmpty() && id == m_selectedRoomTemplateId);
        card.insert(QStringLiteral("editing"), !id.isEmpty() && id == m_selectedTagTemplateId);
        card.insert(QStringLiteral("labelWidth"), size.width());
        card.insert(QStringLiteral("labelHeight"), size.height());
        // Only a rotation of exactly 180 is passed on as rotated.
        card.insert(QStringLiteral("rotated"), layout.rotate == 180);
        card.insert(QStringLiteral("elements"), elements);
        card.insert(QStringLiteral("layout"), QVariant::fromValue(layout)); // drawn as it prints
        cards.append(card);
    }
    return cards;
}

QVariantList NativeSettingsViewModel::mappingChips() const
{
    QVariantList chips;
    for (const NativeMappingGroup &group : m_mappings) {
        // Selected refers to the room being configured, not to the mapping open in the editor;
        // mappingRows marks that one.
        chips.append(QVariantMap{{QStringLiteral("id"), group.id},
                                 {QStringLiteral("name"), group.name},
                                 {QStringLiteral("selected"), m_selectedRoomMappingIds.contains(group.id)}});
    }
    return chips;
}

QVariantList NativeSettingsViewModel::danmuChips() const
{
    QVariantList chips;
    for (const NativeDanmuTemplateItem &item : m_danmuTemplates) {
        const QString id = item.id.value_or(QString());
        // Both marks require an id, because an empty one would match an editor that holds a new,
        // unsaved template.
        chips.append(QVariantMap{{QStringLiteral("id"), id},
                                 {QStringLiteral("name"), item.shownName()},
                                 {QStringLiteral("selected"), !id.isEmpty() && m_selectedRoomDanmuIds.contains(id)},
                                 {QStringLiteral("editing"), !id.isEmpty() && id == m_danmuEditor->selectedDanmuTemplateId()}});
    }
    return chips;
}

QString NativeSettingsViewModel::postageText() const
{
    // Formatted for the default locale for display only; saving sends the Decimal itself.
    return NativeSettingsRules::localizedDecimalText(m_firstOrderPostage.toString(), QLocale());
}

bool NativeSettingsViewModel::canIncreasePostage() const
{
    return NativeSettingsRules::postageUp(m_firstOrderPostage) != m_firstOrderPostage;
}

QVariantList NativeSettingsViewModel::printSpeedOptions() const
{
    // These numbers come back through choosePrintSpeed and must be ones that printSpeedModeFromRaw
    // knows. saveRoom sends the mode's number as printMode.
    return {QVariantMap{{QStringLiteral("label"), QStringLiteral("快速模式")}, {QStringLiteral("value"), 0}},
            QVariantMap{{QStringLiteral("label"), QStringLiteral("稳定模式")}, {QStringLiteral("value"), 1}},
            QVariantMap{{QStringLiteral("label"), QStringLiteral("通用模式")}, {QStringLiteral("value"), 2}}};
}

QVariantList NativeSettingsViewModel::mappingRows() const
{
    QVariantList rows;
    for (const NativeMappingGroup &group : m_mappings) {
        // While a new mapping or a copy is being edited the editing id is empty, so no listed
        // group is marked active.
        rows.append(QVariantMap{{QStringLiteral("id"), group.id},
                                {QStringLiteral("name"), group.name},
                                {QStringLiteral("summary"), NativeSettingsRules::mappingSummary(group)},
                                {QStringLiteral("active"), m_editingMappingId == group.id}});
    }
    return rows;
}

// Source of the mapping grid, read by changed() before each signal. The ids let a row be
// recognised when others are added or removed.
QVariantList NativeSettingsViewModel::mappingEntryRows() const
{
    QVariantList rows;
    for (const NativeMappingEntry &entry : m_mappingEntries) {
        rows.append(QVariantMap{{QStringLiteral("id"), entry.id},
                                {QStringLiteral("text"), entry.text},
                                {QStringLiteral("value"), entry.value}});
    }
    return rows;
}

QVariantList NativeSettingsViewModel::shelfRows() const
{
    QVariantList rows;
    for (qsizetype i = 0; i < m_shelfRanges.size(); ++i) {
        const NativeShelfRange &range = m_shelfRanges.at(i);
        // Position counts from 1 for display, while the setters and removeShelfRow expect the
        // index from 0.
        rows.append(QVariantMap{{QStringLiteral("id"), range.id.toString(QUuid::WithoutBraces)},
                                {QStringLiteral("position"), int(i + 1)},
                                {QStringLiteral("code"), range.code},
                                {QStringLiteral("start"), range.start},
                                {QStringLiteral("end"), range.end}});
    }
    return rows;
}

QVariantList NativeSettingsViewModel::printerRows() const
{
    QVariantList rows;
    // The id given here is what setSelectedPrinterId receives and connectPrinter passes to the
    // service.
    for (const NativePrinterDevice &device : m_printers)
        rows.append(QVariantMap{{QStringLiteral("id"), device.id}, {QStringLiteral("name"), device.name}});
    return rows;
}
