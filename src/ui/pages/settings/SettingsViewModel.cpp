/*
 * Loads an account's settings one request after another, publishes them to the members, then opens
 * a room, a tag template and a comment template. load() holds a session from the load guard and,
 * after an await, checks that the object still exists and the session is current before it writes
 * more. Changes to shared resources hold a generation number instead, which cancelDetailLoads()
 * advances so that a running one stops counting as current. The views learn of new values through
 * changed().
 */
#include "SettingsViewModel.h"
#include "SettingsViewModelInternal.h"

#include "api/APIPath.h"
#include "app/AppToastCenter.h"
#include "app/UnsavedWork.h"
#include "core/AppCancellation.h"
#include "core/AppText.h"
#include "core/DetachedTask.h"
#include "ui/pages/liveroom/LivePrinterCardModel.h"

// The load sequence, tab switching and the one mutation guard. Each tab's rules are in a file of
// its own: SettingsRooms, -Templates, -Mappings, -Shelves, -Blacklist and -PrinterCard.

using namespace SettingsInternal;

namespace {
const QString kSortSetting = QStringLiteral("/app/cvSortSetting/getCvSortSetting");
const QString kTagElements = QStringLiteral("/common/enum/tagElement");
const QString kCommentElements = QStringLiteral("/common/enum/danmuElement");
const QString kSuccess = QStringLiteral("success");
const QString kError = QStringLiteral("error");

const QList<SettingEnumOption> &defaultTagFields()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const QList<SettingEnumOption> fields = [] {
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
        QList<SettingEnumOption> list;
        for (const Row &row : rows) {
            SettingEnumOption option;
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

const QList<SettingEnumOption> &defaultCommentFields()
{
    static const QList<SettingEnumOption> fields = [] {
        QList<SettingEnumOption> list;
        const auto add = [&list](const char16_t *name, const char16_t *desc, const char16_t *remark,
                                 std::optional<bool> lengthLimit) {
            SettingEnumOption option;
            option.name = QString::fromUtf16(name);
            option.desc = QString::fromUtf16(desc);
            option.remark = QString::fromUtf16(remark);
            option.lengthLimit = lengthLimit;
            list.append(option);
        };
        // NUMBER leaves lengthLimit unset, which stays distinct from the false given to TEXT and
        // SYMBOL.
        add(u"NUMBER", u"数字", u"任意、多个或区间数字", std::nullopt);
        add(u"TEXT", u"文字", u"不含数字的固定文字", false);
        add(u"SYMBOL", u"符号", u"固定符号或任意长度", false);
        return list;
    }();
    return fields;
}
} // namespace

const QString SettingsViewModel::signedOutMessage = QStringLiteral("登录信息已失效，请重新登录");
const QString SettingsViewModel::loadFailedMessage = QStringLiteral("直播间配置资源加载失败，请刷新重试：{0}");
const QString SettingsViewModel::busyMessage = QStringLiteral("另一项配置操作正在进行，请稍候");
const QString SettingsViewModel::accountChangedMessage = QStringLiteral("账号状态已变化，请刷新后重试");
const QString SettingsViewModel::resourcesIncompleteMessage =
    QStringLiteral("直播间配置资源尚未完整加载，请刷新后重试");

// What one load has read, kept apart from the members so that a load that fails or is overtaken
// never leaves the page half replaced.
struct SettingsViewModel::Snapshot {
    QList<RoomListItem> rooms;
    QList<TagTemplateItem> tagTemplates;
    QList<CommentTemplateItem> danmuTemplates;
    QList<CommentMappingItem> mappings;
    // Tells an account without a setting from a failed read: both leave sortSetting empty, but
    // only the first sets this flag. The blacklist pair below works the same way.
    bool sortAnswered = false;
    std::optional<SortSetting> sortSetting;
    bool blacklistAnswered = false;
    std::optional<BlacklistSetting> blacklistSetting;
    QList<SettingEnumOption> tagFields;
    QList<SettingEnumOption> commentFields;
};

SettingsViewModel::SettingsViewModel(QObject *parent) : QObject(parent), m_printerStatus(notConnectedStatus)
{
    // Empty hooks are filled with the defaults, so m_hooks.toast can be called without a test from
    // here on.
    setHooks({});
    // The tag editor is made during member initialisation, this one only here, so code that might
    // run earlier has to test the pointer, as unsavedWork() does.
    m_commentEditor = new CommentRuleEditor(this);
    m_shelfRowModel->setRows(shelfRows());
    m_mappingEntryModel->setRows(mappingEntryRows());
    // The callback is stored in a shared registry, so it holds a guarded pointer and answers with
    // an empty list once this object is gone. The destructor removes the entry by the same id.
    QPointer<SettingsViewModel> self(this);
    UnsavedWork::shared().add(m_unsavedWorkId, [self] { return self ? self->unsavedWork() : QStringList(); });
}

void SettingsViewModel::changed()
{
    // The grids follow first, so that whatever reads the state sees the same rows.
    m_shelfRowModel->setRows(shelfRows());
    m_mappingEntryModel->setRows(mappingEntryRows());
    Q_EMIT stateChanged();
}

SettingsViewModel::~SettingsViewModel()
{
    UnsavedWork::shared().remove(m_unsavedWorkId);
    // A load may still be suspended at this point. Cancelling asks its requests to stop, and the
    // check of self after each await keeps the resumed coroutine away from the destroyed members.
    m_settingsLoadTask.cancel();
    m_roomSettingLoadTask.cancel();
}

void SettingsViewModel::setHooks(Hooks hooks)
{
    if (!hooks.toast)
        hooks.toast = [](QString text, QString kind) {
            // Signed as the settings page's, so that its failures stay until read.
            AppToastCenter::shared().show(text, AppToastCenter::kindNamed(kind), QStringLiteral("settings"));
        };
    // Only listPrinters is tested, and all four operations are replaced together. A caller with
    // its own printers has to supply the whole set.
    if (!hooks.printers.listPrinters) {
        const LivePrinterCardOperations service = LivePrinterCardOperations::of(PrinterService::shared());
        hooks.printers = {service.listPrinters, service.connect, service.disconnect, service.connectedDevice};
    }
    m_hooks = std::move(hooks);
}

void SettingsViewModel::setAppState(AppState *state)
{
    if (m_appState == state)
        return;
    // No load starts here. accountId() and makeClient() read the state at each call, so the next
    // load() works for the new account.
    m_appState = state;
    Q_EMIT appStateChanged();
}

QString SettingsViewModel::accountId() const
{
    // Empty without an app state or a user id; load() takes that as signed out.
    return m_appState ? m_appState->currentUserId().trimmed() : QString();
}

APIClient SettingsViewModel::makeClient() const
{
    return m_appState ? m_appState->makeAPIClient() : APIClient(QUrl());
}

void SettingsViewModel::setStatusMessage(const QString &text)
{
    // The property is updated before the toast appears, so a view that reacts to the toast already
    // reads the new text.
    m_statusMessage = text;
    changed();
    if (!text.isEmpty())
        m_hooks.toast(text, kSuccess);
}

void SettingsViewModel::setErrorMessage(const QString &text)
{
    // An empty text clears the message without a toast; reportSharedResourceMutation() and
    // saveInTurns() use this after a success.
    m_errorMessage = text;
    changed();
    if (!text.isEmpty())
        m_hooks.toast(text, kError);
}

void SettingsViewModel::setActiveTab(SettingsTab tab)
{
    if (m_activeTab == tab)
        return;
    // Only switches the tab. activateTab() also opens the tab's first item.
    m_activeTab = tab;
    changed();
}

// ---- load and tabs ----

bool SettingsViewModel::isCurrentSettingsLoad(const SettingsRequestGuard::Session &session) const
{
    // The account is read afresh instead of taken from the start of the load, so the guard can
    // notice that another user signed in meanwhile.
    const QString account = accountId();
    return m_settingsLoadGuard.isCurrent(session, account, account);
}

QCoro::Task<SettingsViewModel::Snapshot>
SettingsViewModel::fetchSnapshot(SettingsService service, QString userId, CancellationToken token)
{
    const APIClient client = service.apiClient;
    Snapshot snapshot;
    // One request after another; a cancelled load stops at the next step.
    snapshot.rooms = co_await client.request<QList<RoomListItem>>(
        QStringLiteral("/app/cvUserRoom/queryRoomsByUserId/") + APIPath::segment(userId), kPost, std::nullopt, {}, token);
    token.throwIfCancelled();
    snapshot.tagTemplates = co_await allPages<TagTemplateItem>(client, kTagTemplatePage, userId, token);
    token.throwIfCancelled();
    snapshot.danmuTemplates =
        co_await client.request<QList<CommentTemplateItem>>(kCommentTemplates, kPost, std::nullopt, {}, token);
    token.throwIfCancelled();
    snapshot.mappings = co_await allPages<CommentMappingItem>(client, kMappingPage, userId, token);
    token.throwIfCancelled();
    // From here on each read has its own try block and may fail without ending the load. A failure
    // in the four reads above leaves the function and fails the whole load.
    try {
        const QJsonValue data = co_await client.request<QJsonValue>(kSortSetting, kPost, std::nullopt, {}, token);
        // An answer without a setting counts as answered: the account has none yet.
        if (data.isObject())
            snapshot.sortSetting = SortSetting::fromJson(data);
        snapshot.sortAnswered = true;
    } catch (const std::exception &) {
    }
    // The catch above would also swallow a cancellation raised as a std::exception, so this check
    // is what keeps a cancelled load from going on to the blacklist.
    token.throwIfCancelled();
    try {
        const QJsonValue data = co_await client.request<QJsonValue>(
            QStringLiteral("/app/cvBlackUserSetting/getCvBlackUserSetting/") + APIPath::segment(userId), kPost,
            std::nullopt, {}, token);
        if (data.isObject())
            snapshot.blacklistSetting = BlacklistSetting::fromJson(data);
        snapshot.blacklistAnswered = true;
    } catch (const std::exception &) {
    }
    token.throwIfCancelled();
    try {
        // After a failure the list stays empty, and load() then uses defaultTagFields(). The
        // comment fields below fall back in the same way.
        snapshot.tagFields =
            co_await client.request<QList<SettingEnumOption>>(kTagElements, kPost, std::nullopt, {}, token);
    } catch (const std::exception &) {
    }
    token.throwIfCancelled();
    try {
        snapshot.commentFields =
            co_await client.request<QList<SettingEnumOption>>(kCommentElements, kPost, std::nullopt, {}, token);
    } catch (const std::exception &) {
    }
    token.throwIfCancelled();
    co_return snapshot;
}

QCoro::Task<void> SettingsViewModel::load(bool force)
{
    // The coroutine can outlive the view model, so this pointer is tested after an await before
    // any member is used again.
    QPointer<SettingsViewModel> self(this);
    const QString account = accountId();
    if (account.isEmpty()) {
        // Running loads are cancelled and their sessions invalidated before the data is cleared,
        // so that a late answer does not fill the signed-out page again.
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
    // Even a forced reload gives way to a change in progress on the same account, because
    // cancelDetailLoads() would make that change stale. After an account switch the load goes
    // ahead and does just that.
    if (m_isConfigurationMutationInFlight && same)
        co_return;
    // An unforced call for an account already loaded reads only the printers again and leaves the
    // edits alone.
    if (same && !force && m_hasLoaded) {
        auto printers = refreshPrinters();
        co_await std::move(printers);
        co_return;
    }
    // A first load already under way is left to finish; a forced call passes this point, cancels
    // it and starts over.
    if (same && !force && m_isLoading)
        co_return;

    m_settingsLoadTask.cancel();
    cancelDetailLoads();
    const SettingsRequestGuard::Session session = m_settingsLoadGuard.begin(account, account);
    // A reload of the same account keeps the old data on the page until the new has arrived.
    // Another account's data has to go at once.
    if (!same)
        clearAccountSettingsData();
    m_settingsDataUserId = account;
    m_authoritative = {};
    m_isLoading = true;
    m_errorMessage.clear();
    changed();

    const CancellationToken token;
    // The member keeps the token so that a later load, a sign-out or the destructor can cancel
    // this fetch.
    m_settingsLoadTask = token;
    std::optional<Snapshot> snapshot;
    std::exception_ptr failure;
    try {
        auto fetch = fetchSnapshot(SettingsService(makeClient()), account, token);
        snapshot.emplace(co_await std::move(fetch));
    } catch (...) {
        // Kept for later instead of handled here, so that self is tested before any member is
        // touched on the failing path too.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Lowers the loading flag only for the current session. An overtaken load would otherwise
    // clear the flag that its successor has raised.
    const auto finish = [this, session] {
        if (isCurrentSettingsLoad(session)) {
            m_isLoading = false;
            changed();
        }
    };
    if (failure) {
        // A cancelled or overtaken load ends without a message; only a real failure of the current
        // one is shown.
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

    // There is no co_await between here and the changed() below, so no other task on the UI thread
    // sees lists from two loads mixed.
    m_rooms = snapshot->rooms;
    m_tagTemplates = snapshot->tagTemplates;
    m_danmuTemplates = snapshot->danmuTemplates;
    m_mappings = mappingGroups(snapshot->mappings);
    m_tagFields = snapshot->tagFields.isEmpty() ? defaultTagFields() : snapshot->tagFields;
    m_commentFields = snapshot->commentFields.isEmpty() ? defaultCommentFields() : snapshot->commentFields;
    // Set even when the account has no sort setting yet, since a save needs this id to match.
    // After a failed read the former value stays.
    if (snapshot->sortAnswered)
        m_sortSettingUserId = account;
    if (snapshot->sortSetting) {
        const SortSetting &sort = *snapshot->sortSetting;
        m_sortSettingId = sort.id.value_or(QString());
        m_refreshIndexNumber = sort.isRefreshIndexNumber == 1;
        const QList<ShelfRange> ranges = sort.ranges();
        m_shelfRanges = ranges.isEmpty() ? oneShelfRange() : ranges;
        // Copied after an empty answer was replaced by the single starting row, so that row does
        // not count as an unsaved edit.
        m_savedShelfRanges = m_shelfRanges;
        m_savedRefreshIndexNumber = m_refreshIndexNumber;
    }
    if (snapshot->blacklistAnswered)
        m_blacklistSettingUserId = account;
    if (snapshot->blacklistSetting) {
        const BlacklistSetting &black = *snapshot->blacklistSetting;
        m_blacklistSettingId = black.id.value_or(QString());
        // Only 1 turns the mode on; any other value from the service becomes 0.
        m_blacklistMode = black.isPrintFlag == 1 ? 1 : 0;
        // A missing level becomes 1, the same start value clearAccountSettingsData() sets.
        m_blackLevel = int(black.blackLevel.value_or(1));
        m_savedBlacklistMode = m_blacklistMode;
        m_savedBlackLevel = m_blackLevel;
    }
    // Reached only when the required reads have succeeded. It is also set when the sort or
    // blacklist read failed; those are tracked by their own account ids above.
    m_authoritative = {true, true, true, true};
    m_hasLoaded = true;
    changed();

    auto pending = consumePendingRoomSelectionIfNeeded();
    const bool selectedPending = co_await std::move(pending);
    if (!self)
        co_return;
    // A pending selection takes precedence. Otherwise the room selected before is opened again if
    // still listed, even when the filter hides it, then the first room shown, and with none the
    // selection is reset.
    if (isCurrentSettingsLoad(session) && !selectedPending) {
        const auto kept = std::find_if(m_rooms.begin(), m_rooms.end(), [this](const RoomListItem &room) {
            return room.id && *room.id == m_selectedRoomId;
        });
        const QList<RoomListItem> shown = filteredRooms();
        if (kept != m_rooms.end()) {
            // The room is passed by value, so m_rooms may be replaced while the selection is
            // suspended.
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
    // A newer load may have begun during the room request, so the session is checked again before
    // each further step.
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
                                       [this](const CommentTemplateItem &t) {
                                           return t.id && *t.id == m_commentEditor->selectedCommentTemplateId();
                                       });
        if (kept != m_danmuTemplates.end()) {
            auto select = selectCommentTemplate(*kept->id);
            co_await std::move(select);
        } else if (!m_danmuTemplates.isEmpty()) {
            auto select = selectCommentTemplate(m_danmuTemplates.first().id.value_or(QString()));
            co_await std::move(select);
        } else {
            startNewCommentTemplate();
        }
        if (!self)
            co_return;
    }
    if (isCurrentSettingsLoad(session)) {
        // A mapping already opened or named is left alone, which is why
        // unsavedWorkDroppedByReload() takes mappings out of its list.
        if (m_activeTab == SettingsTab::mapping && m_editingMappingId.isEmpty() && m_mappingName.trimmed().isEmpty())
            editMapping(m_mappings.isEmpty() ? std::nullopt : std::optional(m_mappings.first()));
        auto printers = refreshPrinters();
        co_await std::move(printers);
        if (!self)
            co_return;
    }
    // The loading flag stays up until the details are open as well, and
    // beginSharedResourceMutation() refuses changes until then.
    finish();
}

void SettingsViewModel::cancelDetailLoads()
{
    // The running change now fails isCurrentSharedResourceMutation(), and its releaseMutation()
    // does nothing. That is why the flag has to be lowered here.
    ++m_roomMutationGeneration;
    m_isConfigurationMutationInFlight = false;
    m_roomSettingLoadTask.cancel();
    m_roomSettingLoadGuard.invalidate();
    m_isLoadingRoomSetting = false;
    m_tagTemplateDetailLoadGuard.invalidate();
    m_commentEditor->dropDetailLoad();
    m_mappingDetailLoadGuard.invalidate();
    changed();
}

void SettingsViewModel::clearAccountSettingsData()
{
    m_rooms.clear();
    m_tagTemplates.clear();
    m_danmuTemplates.clear();
    m_mappings.clear();
    m_unaddressableMappingIds.clear();
    resetRoomSelection();
    startNewTagTemplate();
    startNewCommentTemplate();
    editMapping(std::nullopt);
    m_sortSettingId.clear();
    m_refreshIndexNumber = false;
    m_shelfRanges = oneShelfRange();
    // The saved copies are reset along with the values, so that an emptied page reports no unsaved
    // shelves or blacklist.
    m_savedShelfRanges = m_shelfRanges;
    m_savedRefreshIndexNumber = false;
    m_blacklistSettingId.clear();
    m_blacklistMode = 0;
    m_blackLevel = 1;
    m_savedBlacklistMode = 0;
    m_savedBlackLevel = 1;
    // Without these ids neither setting counts as read, so saving has to wait until the next
    // account's reads have answered.
    m_sortSettingUserId.clear();
    m_blacklistSettingUserId.clear();
    // Makes the next load() read everything, not just the printers.
    m_hasLoaded = false;
    changed();
}

QCoro::Task<void> SettingsViewModel::activateTab(SettingsTab tab)
{
    if (m_activeTab == tab)
        co_return;
    // The tab changes before any request goes out, so the page switches at once and its item
    // follows.
    setActiveTab(tab);
    auto select = selectFirstItem(tab);
    co_await std::move(select);
}

QCoro::Task<void> SettingsViewModel::selectFirstItem(SettingsTab tab)
{
    // Coming back to a tab keeps what was typed there and not saved: opening its first item
    // would drop the edit without a word.
    const QStringList unsaved = unsavedWork();
    switch (tab) {
    case SettingsTab::room: {
        if (unsaved.contains(UnsavedWork::roomConfiguration))
            break;
        const QList<RoomListItem> shown = filteredRooms();
        if (shown.isEmpty()) {
            resetRoomSelection();
        } else {
            auto select = selectRoom(shown.first(), true);
            co_await std::move(select);
        }
        break;
    }
    case SettingsTab::tag:
        if (m_tagTemplates.isEmpty()) {
            startNewTagTemplate();
        } else {
            auto edit = editTagTemplate(m_tagTemplates.first().id.value_or(QString()));
            co_await std::move(edit);
        }
        break;
    case SettingsTab::commentFormat:
        if (m_danmuTemplates.isEmpty()) {
            startNewCommentTemplate();
        } else {
            auto select = selectCommentTemplate(m_danmuTemplates.first().id.value_or(QString()));
            co_await std::move(select);
        }
        break;
    case SettingsTab::mapping:
        if (!unsaved.contains(UnsavedWork::mapping))
            editMapping(m_mappings.isEmpty() ? std::nullopt : std::optional(m_mappings.first()));
        break;
    // These tabs edit a single setting or have no item to open here.
    case SettingsTab::orderTag:
    case SettingsTab::sort:
    case SettingsTab::blacklist:
        break;
    }
}

void SettingsViewModel::chooseTab(const QString &raw)
{
    // An unknown name is ignored. The switch runs detached, so the view does not wait for it.
    if (const auto tab = SettingsTabs::fromRawValue(raw))
        detach(activateTab(*tab));
}

// ---- mutation guard ----

std::optional<quint64> SettingsViewModel::beginSharedResourceMutation()
{
    // An empty result means the change was refused and nothing was altered; a caller that gets a
    // number hands it back to releaseMutation().
    if (m_isConfigurationMutationInFlight || m_isLoading || m_isSavingRoomConfiguration)
        return std::nullopt;
    // With the generation at 4, this change gets 5. If a reload then advances it to 6, the change
    // is no longer current and releasing 5 leaves the flag untouched.
    ++m_roomMutationGeneration;
    m_isConfigurationMutationInFlight = true;
    changed();
    return m_roomMutationGeneration;
}

bool SettingsViewModel::isCurrentSharedResourceMutation(quint64 generation, const QString &accountID) const
{
    // The signed-in account is compared as well as the data's owner, because after a switch
    // m_settingsDataUserId keeps the old id until load() runs.
    return generation == m_roomMutationGeneration && m_settingsDataUserId == accountID && accountId() == accountID;
}

void SettingsViewModel::releaseMutation(quint64 generation)
{
    // A superseded change must not lower the flag, which may by now belong to a later one.
    if (m_roomMutationGeneration == generation) {
        m_isConfigurationMutationInFlight = false;
        changed();
    }
}

QCoro::Task<bool> SettingsViewModel::reloadRoomSettingAfterMutation(QString roomID)
{
    const auto room = std::find_if(m_rooms.begin(), m_rooms.end(),
                                   [&roomID](const RoomListItem &r) { return r.id && *r.id == roomID; });
    // The selected room is read through selectRoom(), which brings the page up to date; false
    // leaves the reporting to the caller.
    if (roomID == m_selectedRoomId && room != m_rooms.end()) {
        auto select = selectRoom(*room, false);
        co_return co_await std::move(select);
    }
    // For any other room the setting is read only as a check and then dropped; a failure becomes
    // false, not an exception.
    try {
        auto read = SettingsService(makeClient()).getRoomSetting(roomID);
        const RoomSetting setting = co_await std::move(read);
        const QString answered = setting.id.value_or(QString()).trimmed();
        // An answer without an id is accepted. For room "12", both "" and " 12 " give true, while
        // "13" gives false.
        co_return answered.isEmpty() || answered == roomID;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> SettingsViewModel::refreshAfterSharedRoomResourceMutation()
{
    QPointer<SettingsViewModel> self(this);
    // With no room selected there is nothing to read again, and that counts as success.
    bool result = true;
    if (!m_selectedRoomId.isEmpty()) {
        auto reread = reloadRoomSettingAfterMutation(m_selectedRoomId);
        result = co_await std::move(reread);
        if (!self)
            co_return false;
    }
    // The notice goes out even when the reading above failed, and it has no effect on the result.
    if (onRoomConfigurationInvalidated) {
        auto notice = onRoomConfigurationInvalidated(RoomConfigurationInvalidation::sharedResources());
        co_await std::move(notice);
    }
    co_return result;
}

void SettingsViewModel::reportSharedResourceMutation(const QString &successMessage, const QString &resourceName,
                                                           bool resourceRefreshed, bool roomRefreshed)
{
    const auto report =
        SettingsRules::sharedResourceReport(successMessage, resourceName, resourceRefreshed, roomRefreshed);
    // A status text replaces any old error. Without one the error is shown and the earlier status
    // text stays.
    if (!report.status.isEmpty()) {
        setStatusMessage(report.status);
        setErrorMessage({});
    } else {
        setErrorMessage(report.error);
    }
}

// ---- one save of a kind at a time (sort and blacklist) ----

QCoro::Task<void> SettingsViewModel::saveInTurns(SaveTurn SettingsViewModel::*turn,
                                                       std::function<QCoro::Task<bool>()> send, QString savedMessage)
{
    QPointer<SettingsViewModel> self(this);
    // Two more requests during a running save both just set the again flag, and one further round
    // covers them, because send() is called anew for it. Returning here also keeps the saved
    // message from appearing once per request.
    if ((this->*turn).running) {
        (this->*turn).again = true;
        co_return;
    }
    (this->*turn).running = true;
    // Holds the last round's result only: a failure followed by a success is reported as saved, a
    // success followed by a failure is not.
    bool saved = false;
    do {
        (this->*turn).again = false;
        auto round = send();
        saved = co_await std::move(round);
        // The turn flags are members, so the loop condition may not be evaluated once the object
        // is gone.
        if (!self)
            co_return;
        // A later save still goes out after a failed one: its values are the merchant's last word.
    } while ((this->*turn).again);
    (this->*turn).running = false;
    if (saved) {
        setStatusMessage(savedMessage);
        setErrorMessage({});
    }
}
