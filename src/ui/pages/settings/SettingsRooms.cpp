/*
 * Handles the rooms and the print configuration of the selected one. selectRoom drops the old
 * configuration, reads the new one and fills the fields only if the room and account are still
 * current; the setters and toggles then edit those fields. saveRoom posts them together with the
 * template's layout and rereads the room whatever the outcome. The fields belong to the selected
 * room only while m_loadedRoomSettingId equals m_selectedRoomId, and saving depends on that. The
 * remaining methods turn this state into rows, cards and chips for the view.
 */
#include "SettingsViewModel.h"
#include "SettingsViewModelInternal.h"
#include "TagTemplateEditor.h"

#include "api/APIPath.h"
#include "app/AppConfirmationCenter.h"
#include "app/Localization.h"
#include "core/AppCancellation.h"
#include "core/AppText.h"
#include "core/DetachedTask.h"
#include "live/config/LiveRoomPrintConfigState.h"
#include "models/ConfigurationIDList.h"

// The room tab: choosing a room, reading its print configuration, editing and saving it, deleting rooms.

using namespace SettingsInternal;

namespace {
const QString kUpdateRoom = QStringLiteral("/app/cvUserRoom/updateCvUserRoomPostage");
} // namespace

const QString SettingsViewModel::chooseRoomMessage = QStringLiteral("请先选择直播间");
const QString SettingsViewModel::roomSettingLoadingMessage = QStringLiteral("直播间配置尚未加载完成，请稍后重试");
const QString SettingsViewModel::chooseTagTemplateMessage = QStringLiteral("请选择标签模板");
const QString SettingsViewModel::tagTemplateIncompleteMessage = QStringLiteral("标签模板数据不完整，请刷新后重试");
const QString SettingsViewModel::otherRoomAnswerMessage = QStringLiteral("服务端返回了其他直播间的配置，请重试");
const QString SettingsViewModel::roomMissingMessage = QStringLiteral("未找到要配置的直播间");
const QString SettingsViewModel::roomDeletedMessage = QStringLiteral("直播间已删除");

void SettingsViewModel::setRoomSearch(const QString &text)
{
    if (m_roomSearch == text)
        return;
    m_roomSearch = text;
    changed();
}

void SettingsViewModel::setFirstOrderPostage(const Decimal &value)
{
    m_firstOrderPostage = value;
    changed();
}

void SettingsViewModel::setSelectedRoomTemplateId(const QString &id)
{
    m_selectedRoomTemplateId = id;
    changed();
}

void SettingsViewModel::setSelectedRoomCommentIds(const QStringList &ids)
{
    m_selectedRoomCommentIds = ids;
    changed();
}

void SettingsViewModel::setSelectedRoomMappingIds(const QStringList &ids)
{
    m_selectedRoomMappingIds = ids;
    changed();
}

void SettingsViewModel::setRoomPrintSpeedMode(RoomPrintSpeedMode mode)
{
    m_roomPrintSpeedMode = mode;
    changed();
}

QList<RoomListItem> SettingsViewModel::filteredRooms() const
{
    // The visible rows, the choice of a first room and the save check all use this one filter, so
    // they agree on which rooms are shown.
    return SettingsRules::filteredRooms(m_rooms, m_roomPlatform, m_roomSearch);
}

// A search text can hide the selected room without ending its selection; this tells the two cases
// apart.
bool SettingsViewModel::isSelectedRoomShown() const
{
    if (m_selectedRoomId.isEmpty())
        return false;
    const QList<RoomListItem> shown = filteredRooms();
    return std::any_of(shown.begin(), shown.end(), [this](const RoomListItem &room) { return room.id == m_selectedRoomId; });
}

bool SettingsViewModel::canSaveRoomConfiguration() const
{
    // saveRoom checks its conditions again and gives a message for the one that fails. It also
    // requires the template to be listed with a layout, which is not tested here.
    return m_authoritative.isComplete() && !m_isLoading && !m_isLoadingRoomSetting && !m_isSavingRoomConfiguration &&
           !m_isConfigurationMutationInFlight && !m_selectedRoomId.isEmpty() &&
           m_loadedRoomSettingId == m_selectedRoomId && !m_selectedRoomTemplateId.isEmpty() && isSelectedRoomShown();
}

// True when a room of live type 7, the Facebook value in platformOptions, is bound to a template
// whose layout contains the commenter's user name. A missing room or another live type gives
// false.
bool SettingsViewModel::facebookRoomTemplateWarning() const
{
    const auto room = std::find_if(m_rooms.begin(), m_rooms.end(),
                                   [this](const RoomListItem &r) { return r.id == m_selectedRoomId; });
    if (room == m_rooms.end() || !room->liveType || *room->liveType != u"7")
        return false;
    const auto item = std::find_if(m_tagTemplates.begin(), m_tagTemplates.end(),
                                   [this](const TagTemplateItem &t) { return t.id == m_selectedRoomTemplateId; });
    const std::optional<QString> text = item == m_tagTemplates.end() ? std::nullopt : item->templateLayout;
    return TagLayout::parse(text).containsCommentUsername();
}

QString SettingsViewModel::selectedRoomTemplateNotice() const
{
    // Only once both the room's binding and the account's list are read: a list still loading
    // is not a deleted template.
    if (m_selectedRoomTemplateId.isEmpty() || m_loadedRoomSettingId != m_selectedRoomId ||
        !m_authoritative.tagTemplatesLoaded)
        return {};
    // If the room is bound to template 12 and the list holds only 10 and 11, the notice is
    // returned.
    const bool listed = std::any_of(m_tagTemplates.begin(), m_tagTemplates.end(),
                                    [this](const TagTemplateItem &t) { return t.id == m_selectedRoomTemplateId; });
    return listed ? QString() : LiveRoomPrintConfig::boundTagTemplateDeletedNotice;
}

// Returns true only when the configuration was read and taken over. The room is passed by value
// because callers hand in elements of lists that may change or vanish while the read is waiting.
QCoro::Task<bool> SettingsViewModel::selectRoom(RoomListItem room, bool reportError)
{
    QPointer<SettingsViewModel> self(this);
    const QString roomID = room.id.value_or(QString()).trimmed();
    const QString user = accountId();
    // Tested before anything is touched, so a refused call leaves the present selection and its
    // configuration intact.
    if (!room.id || roomID.isEmpty() || user.isEmpty() || user != m_settingsDataUserId || !m_authoritative.isComplete())
        co_return false;
    m_roomSettingLoadTask.cancel();
    // A new guard session makes the answer of an earlier read stale, even if it arrives in spite
    // of the cancellation.
    const SettingsRequestGuard::Session session = m_roomSettingLoadGuard.begin(roomID, user);
    m_selectedRoomId = roomID;
    m_isLoadingRoomSetting = true;
    // Emptied before the read, so that the previous room's bindings are not shown or saved under
    // the new room's id.
    m_savedRoomConfiguration.reset();
    m_selectedRoomTemplateId.clear();
    m_selectedRoomCommentIds.clear();
    m_selectedRoomMappingIds.clear();
    // An empty loaded id makes saveRoom refuse until the new configuration has arrived.
    m_loadedRoomSettingId.clear();
    m_loadedRoomSettingUpdatedTime.clear();
    m_errorMessage.clear();
    changed();

    const CancellationToken token;
    // Kept in the member so that the next selectRoom or resetRoomSelection can cancel this read.
    m_roomSettingLoadTask = token;
    std::optional<RoomSetting> setting;
    std::exception_ptr failure;
    try {
        auto read = makeClient().request<RoomSetting>(
            QStringLiteral("/app/cvLiveTag/getUserRoomPostage/") + APIPath::segment(roomID), kPost, std::nullopt, {},
            token);
        setting.emplace(co_await std::move(read));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    // If room 5 is chosen and then room 8 before the answer, the answer for 5 finds another
    // generation and is dropped. It must not lower the loading flag either, which by then belongs
    // to the read for 8.
    const bool current = m_roomSettingLoadGuard.generation == session.generation && m_selectedRoomId == roomID &&
                         accountId() == user;
    if (current) {
        m_isLoadingRoomSetting = false;
        changed();
    }
    if (!current)
        co_return false;
    // An answer without an id is accepted; only one that names a different room is turned into an
    // error.
    if (!failure && !setting->id.value_or(QString()).trimmed().isEmpty() && setting->id->trimmed() != roomID)
        failure = std::make_exception_ptr(SettingsValidationError(otherRoomAnswerMessage));
    if (failure) {
        // A cancelled read is the normal result of choosing another room, so it shows no error.
        if (!AppCancellation::isCancellation(failure) && reportError)
            setErrorMessage(describe(failure));
        co_return false;
    }
    m_firstOrderPostage = setting->firstOrderPostage.value_or(Decimal());
    m_selectedRoomTemplateId = setting->templateId.value_or(QString());
    m_selectedRoomCommentIds = ConfigurationIDList::normalize(setting->danmuTemplateIds.value_or(QStringList()));
    // If the id list is missing or normalizes to nothing, the ids are parsed from the
    // danmuTemplate text instead.
    if (m_selectedRoomCommentIds.isEmpty())
        m_selectedRoomCommentIds = ConfigurationIDList::parse(setting->danmuTemplate);
    m_selectedRoomMappingIds = ConfigurationIDList::resolveCanonicalWithDerivedFallback(
        setting->danmuMapping, setting->danmuMappingIds.value_or(QStringList()));
    const std::optional<qint64> mode = setting->printMode;
    // A missing or unknown print mode falls back to stable, the same value resetRoomSelection
    // uses.
    m_roomPrintSpeedMode = printSpeedModeFromRaw(mode).value_or(RoomPrintSpeedMode::stable);
    m_loadedRoomSettingId = roomID;
    m_loadedRoomSettingUpdatedTime = setting->updatedTime.value_or(QString());
    // The snapshot must come after all the fields are filled, or it would record values of the
    // previous room.
    m_savedRoomConfiguration = roomConfigurationValues();
    changed();
    co_return true;
}

void SettingsViewModel::resetRoomSelection()
{
    m_roomSettingLoadTask.cancel();
    // Cancelling alone is not enough: an answer already on its way must find its session outdated.
    m_roomSettingLoadGuard.invalidate();
    m_selectedRoomId.clear();
    m_savedRoomConfiguration.reset();
    m_selectedRoomTemplateId.clear();
    m_selectedRoomCommentIds.clear();
    m_selectedRoomMappingIds.clear();
    m_loadedRoomSettingId.clear();
    m_loadedRoomSettingUpdatedTime.clear();
    m_firstOrderPostage = Decimal();
    m_roomPrintSpeedMode = RoomPrintSpeedMode::stable;
    // Lowered here because the read dropped above no longer does it once its session is stale.
    m_isLoadingRoomSetting = false;
    changed();
}

QCoro::Task<void> SettingsViewModel::setRoomPlatform(QString platform)
{
    // Choosing the same platform again keeps the selected room and any unsaved edits.
    if (platform == m_roomPlatform)
        co_return;
    m_roomPlatform = platform;
    changed();
    // The search text still applies, so a platform that has rooms can show none; the selection is
    // then reset.
    const QList<RoomListItem> shown = filteredRooms();
    if (shown.isEmpty()) {
        resetRoomSelection();
        co_return;
    }
    auto select = selectRoom(shown.first(), true);
    co_await std::move(select);
}

// Returns true when a pending id was dealt with, even if its room was not found or could not be
// read. False means that nothing was pending.
QCoro::Task<bool> SettingsViewModel::consumePendingRoomSelectionIfNeeded()
{
    if (pendingRoomSelectionId.isEmpty())
        co_return false;
    // Taken out and cleared before the first wait, so a second call cannot handle the same id
    // again.
    const QString pending = std::exchange(pendingRoomSelectionId, QString());
    const auto room = std::find_if(m_rooms.begin(), m_rooms.end(),
                                   [&pending](const RoomListItem &r) { return r.id && *r.id == pending; });
    if (room == m_rooms.end()) {
        m_selectedRoomId.clear();
        setErrorMessage(roomMissingMessage);
        co_return true;
    }
    // Platform and search are set so that the room appears in the list; a hidden room would be
    // refused by saveRoom.
    m_roomPlatform = SettingsRules::platformCode(*room);
    m_roomSearch.clear();
    changed();
    auto select = selectRoom(*room, true);
    co_await std::move(select);
    co_return true;
}

// Checks the preconditions one by one, with a message for each, then posts the configuration.
// Success, conflict and failure then share one path: reread the room, notify, report, release.
QCoro::Task<void> SettingsViewModel::saveRoom()
{
    if (m_isSavingRoomConfiguration)
        co_return;
    QPointer<SettingsViewModel> self(this);
    const QString user = accountId();
    if (user.isEmpty() || user != m_settingsDataUserId) {
        // After an account change the loaded resources no longer count as read, so they have to be
        // loaded again before a save.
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
    if (m_loadedRoomSettingId != m_selectedRoomId || m_isLoadingRoomSetting) {
        setErrorMessage(roomSettingLoadingMessage);
        co_return;
    }
    // A room the list does not show is not saved: the merchant cannot see which room it is.
    if (!isSelectedRoomShown()) {
        setErrorMessage(chooseRoomMessage);
        co_return;
    }
    if (m_selectedRoomTemplateId.isEmpty()) {
        setErrorMessage(chooseTagTemplateMessage);
        co_return;
    }
    // The layout text is sent along with the template id, so the template must be in the list and
    // carry a layout.
    const auto item = std::find_if(m_tagTemplates.begin(), m_tagTemplates.end(),
                                   [this](const TagTemplateItem &t) { return t.id == m_selectedRoomTemplateId; });
    if (item == m_tagTemplates.end()) {
        setErrorMessage(LiveRoomPrintConfig::boundTagTemplateDeletedNotice);
        co_return;
    }
    if (!item->templateLayout || item->templateLayout->isEmpty()) {
        setErrorMessage(tagTemplateIncompleteMessage);
        co_return;
    }
    RoomSettingUpdateRequest body;
    body.id = m_selectedRoomId;
    // The time from the last read goes back unchanged and is left out if the service gave none.
    if (!m_loadedRoomSettingUpdatedTime.isEmpty())
        body.updatedTime = m_loadedRoomSettingUpdatedTime;
    // The ids travel as one comma-separated text: 3 and 7 become "3,7", and no selection becomes
    // an empty text.
    body.danmuMapping = m_selectedRoomMappingIds.join(u',');
    body.danmuTemplate = m_selectedRoomCommentIds.join(u',');
    body.templateLayout = *item->templateLayout;
    body.templateId = m_selectedRoomTemplateId;
    body.firstOrderPostage = m_firstOrderPostage;
    body.printMode = int(m_roomPrintSpeedMode);
    // Taken only after all checks, so their early returns leave nothing to release.
    const std::optional<quint64> generation = beginSharedResourceMutation();
    if (!generation) {
        setErrorMessage(busyMessage);
        co_return;
    }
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
        // An exception_ptr can only be examined by throwing it again. Anything not derived from
        // std::exception counts as a plain failure, not a conflict.
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            conflict = RoomConfigurationSavePolicy::isConflict(error);
        } catch (...) {
        }
    }
    // The room is reread after a failure too, because a request whose answer was lost may still
    // have been carried out. The id comes from the request, since the selection can change while
    // it waits.
    auto reread = reloadRoomSettingAfterMutation(body.id);
    const bool reread_ok = co_await std::move(reread);
    if (!self)
        co_return;
    // The callback is optional. It runs for every outcome and is awaited before the result is
    // shown.
    if (onRoomConfigurationInvalidated) {
        auto notice = onRoomConfigurationInvalidated(RoomConfigurationInvalidation::room(body.id));
        co_await std::move(notice);
        if (!self)
            co_return;
    }
    using Outcome = SettingsRules::SaveRequestOutcome;
    const Outcome outcome = !failure ? Outcome::succeeded : conflict ? Outcome::conflict : Outcome::failed;
    const auto report = SettingsRules::roomSaveReport(outcome, reread_ok, facebookRoomTemplateWarning(),
                                                            failure ? describe(failure) : QString());
    // Either a status or an error is shown; a new status also clears an older error.
    if (!report.status.isEmpty()) {
        setStatusMessage(report.status);
        setErrorMessage({});
    } else {
        setErrorMessage(report.error);
    }
    // Held through the reread and the callback, so a second saveRoom returns at once until
    // everything is finished.
    m_isSavingRoomConfiguration = false;
    releaseMutation(*generation);
    changed();
}

QCoro::Task<void> SettingsViewModel::deleteRoom(QString id)
{
    if (id.isEmpty())
        co_return;
    QPointer<SettingsViewModel> self(this);
    try {
        auto request = SettingsService(makeClient()).deleteRoom(id);
        co_await std::move(request);
    } catch (...) {
        if (self)
            setErrorMessage(describe(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    // The local list changes only after the service has accepted the deletion. A room without an
    // id never equals the given one and stays.
    m_rooms.removeIf([&id](const RoomListItem &room) { return room.id == id; });
    if (m_appState)
        m_appState->notifyRoomDeleted(id);
    setStatusMessage(roomDeletedMessage);
    // Deleting another room leaves the selection alone. If the selected one goes, the first room
    // still shown takes its place, or none if the list is empty.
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

void SettingsViewModel::choosePlatform(const QString &code) { detach(setRoomPlatform(code)); }

void SettingsViewModel::chooseRoom(const QString &id)
{
    for (const RoomListItem &room : m_rooms) {
        if (room.id.value_or(QString()) == id) {
            // selectRoom gets its own copy of the room, so the loop's reference need not outlive
            // this call. An id that matches no room does nothing.
            detach(selectRoom(room, true));
            return;
        }
    }
}

void SettingsViewModel::chooseTagTemplate(const QString &id) { setSelectedRoomTemplateId(id); }

void SettingsViewModel::toggleMapping(const QString &id)
{
    // Such an id was made up locally and means nothing to the service, so it must not enter the
    // room's bindings.
    if (m_unaddressableMappingIds.contains(id)) {
        setErrorMessage(mappingWithoutIdBindMessage);
        return;
    }
    // Passes on the opposite of the present state: a bound id is taken out, an unbound one is
    // added.
    setSelectedRoomMappingIds(
        ConfigurationIDList::setting(id, !m_selectedRoomMappingIds.contains(id), m_selectedRoomMappingIds));
}

void SettingsViewModel::toggleCommentTemplate(const QString &id)
{
    // commentChips gives a template without an id an empty text, which cannot be bound.
    if (id.isEmpty())
        return;
    setSelectedRoomCommentIds(
        ConfigurationIDList::setting(id, !m_selectedRoomCommentIds.contains(id), m_selectedRoomCommentIds));
}

void SettingsViewModel::increasePostage()
{
    if (canIncreasePostage())
        setFirstOrderPostage(SettingsRules::postageUp(m_firstOrderPostage));
}

void SettingsViewModel::decreasePostage()
{
    if (canDecreasePostage())
        setFirstOrderPostage(SettingsRules::postageDown(m_firstOrderPostage));
}

void SettingsViewModel::choosePrintSpeed(int raw)
{
    // A number that is no known mode is ignored, and the current mode stays.
    if (const auto mode = printSpeedModeFromRaw(raw))
        setRoomPrintSpeedMode(*mode);
}

void SettingsViewModel::startSaveRoom() { detach(saveRoom()); }

void SettingsViewModel::confirmDeleteRoom(const QString &id)
{
    if (id.isEmpty())
        return;
    const auto room = std::find_if(m_rooms.begin(), m_rooms.end(), [&id](const RoomListItem &r) { return r.id == id; });
    // A nameless room is named in the merchant's language: the message is looked up around it.
    const QString name = room == m_rooms.end() ? QString()
                         : room->isNameless() ? L10n::tr(room->displayName())
                                              : room->displayName();
    // The confirmation can come after the view model is gone, so the action checks this pointer
    // before it starts the deletion.
    QPointer<SettingsViewModel> self(this);
    AppConfirmationCenter::shared().present(
        QStringLiteral("删除直播间"),
        AppText::fill(QStringLiteral("确认删除“{0}”吗？删除后将从直播间列表移除，历史直播批次仍会保留。"), {name}),
        kConfirmDelete, kTrash, AppConfirmationTone::destructive, [self, id] {
            if (self)
                detach(self->deleteRoom(id));
        });
}

QVariantList SettingsViewModel::platformOptions() const
{
    // The value is what setRoomPlatform stores and the room filter receives.
    return {QVariantMap{{QStringLiteral("label"), QStringLiteral("TikTok")}, {QStringLiteral("value"), QStringLiteral("0")}},
            QVariantMap{{QStringLiteral("label"), QStringLiteral("Shopee")}, {QStringLiteral("value"), QStringLiteral("6")}},
            QVariantMap{{QStringLiteral("label"), QStringLiteral("Facebook")}, {QStringLiteral("value"), QStringLiteral("7")}}};
}

QVariantList SettingsViewModel::roomRows() const
{
    QVariantList rows;
    for (const RoomListItem &room : filteredRooms()) {
        const QString id = room.id.value_or(QString());
        // The active flag requires a real id: with nothing selected the selected id is empty too,
        // and a room without an id would otherwise match it.
        rows.append(QVariantMap{{QStringLiteral("id"), id},
                                {QStringLiteral("displayName"), room.displayName()},
                                {QStringLiteral("nameless"), room.isNameless()},
                                {QStringLiteral("handle"), room.handle()},
                                {QStringLiteral("initial"), room.displayName().left(1)},
                                {QStringLiteral("roomUrl"), room.roomUrl.value_or(QString())},
                                {QStringLiteral("liveType"), room.liveType ? QVariant(*room.liveType) : QVariant()},
                                {QStringLiteral("active"), room.id.has_value() && id == m_selectedRoomId},
                                {QStringLiteral("canDelete"), !id.isEmpty()}});
    }
    return rows;
}

QVariantMap SettingsViewModel::editedRoom() const
{
    // Works on the filtered rows, so a selected room hidden by the search gives an empty map.
    for (const QVariant &row : roomRows()) {
        if (row.toMap().value(QStringLiteral("active")).toBool())
            return row.toMap();
    }
    return {};
}

// Builds one preview card per template, with the elements already scaled to the size at which the
// label is drawn.
QVariantList SettingsViewModel::tagTemplateCards() const
{
    QVariantList cards;
    for (const TagTemplateItem &item : m_tagTemplates) {
        TagLayout layout = TagLayout::parse(item.templateLayout);
        // A size that save and test print refuse is said so, and nothing is drawn on a label that
        // would not print as shown.
        const QString sizeText = TagTemplateEditor::labelSizeText(layout);
        if (!TagTemplateEditor::sizeRefusal(layout).isEmpty())
            layout.elements.clear();
        const QSizeF size = SettingsRules::tagPreviewSize(layout, 156, 80);
        // Preview units per millimetre of label: a 50 mm wide label drawn 150 wide gives 3. The
        // lower bound of 1 avoids a division by zero.
        const double scale = size.width() / std::max(layout.tagWidth, 1.0);
        QVariantList elements;
        for (const TagElement &element : layout.elements) {
            // Positions are fractions of the label: at width 150, x 0.5 lands at 75 and 1.2 is
            // held at the edge, 150. Fonts go from dots to millimetres to preview units: 24 dots
            // at 203 dpi are about 3 mm, which at scale 3 gives about 9. Results below 4 are
            // raised to 4.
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
        card.insert(QStringLiteral("name"), SettingsRules::tagTemplateName(item));
        // Only a template with neither name field counts as unnamed; a name that is present but
        // empty does not.
        card.insert(QStringLiteral("unnamed"), !item.templateName.has_value() && !item.tagTemplateName.has_value());
        card.insert(QStringLiteral("sizeText"), sizeText);
        card.insert(QStringLiteral("instruction"), layout.instructionType.toUpper());
        // Selected means bound to the room, editing means open in the template editor. Both need a
        // real id, since an empty one would match when nothing is chosen.
        card.insert(QStringLiteral("selected"), !id.isEmpty() && id == m_selectedRoomTemplateId);
        card.insert(QStringLiteral("editing"), !id.isEmpty() && id == m_selectedTagTemplateId);
        card.insert(QStringLiteral("labelWidth"), size.width());
        card.insert(QStringLiteral("labelHeight"), size.height());
        card.insert(QStringLiteral("rotated"), layout.rotate == 180);
        card.insert(QStringLiteral("elements"), elements);
        card.insert(QStringLiteral("layout"), QVariant::fromValue(layout)); // drawn as it prints
        cards.append(card);
    }
    return cards;
}

QVariantList SettingsViewModel::mappingChips() const
{
    QVariantList chips;
    for (const MappingGroup &group : m_mappings) {
        // Reflects the edited binding, so a toggled chip changes before the room is saved.
        chips.append(QVariantMap{{QStringLiteral("id"), group.id},
                                 {QStringLiteral("name"), group.name},
                                 {QStringLiteral("selected"), m_selectedRoomMappingIds.contains(group.id)}});
    }
    return chips;
}

QVariantList SettingsViewModel::commentChips() const
{
    QVariantList chips;
    for (const CommentTemplateItem &item : m_danmuTemplates) {
        const QString id = item.id.value_or(QString());
        // As with the tag templates, an entry without an id is never marked, even when the editor
        // has nothing selected.
        chips.append(QVariantMap{{QStringLiteral("id"), id},
                                 {QStringLiteral("name"), item.shownName()},
                                 {QStringLiteral("selected"), !id.isEmpty() && m_selectedRoomCommentIds.contains(id)},
                                 {QStringLiteral("editing"), !id.isEmpty() && id == m_commentEditor->selectedCommentTemplateId()}});
    }
    return chips;
}

QString SettingsViewModel::postageText() const
{
    // Only the displayed text follows the interface language; the stored amount is untouched.
    return SettingsRules::localizedDecimalText(m_firstOrderPostage.toString(), InterfaceLanguage::locale());
}

bool SettingsViewModel::canIncreasePostage() const
{
    // A step up that returns the same amount means there is no room left to increase, so the limit
    // itself stays in SettingsRules::postageUp.
    return SettingsRules::postageUp(m_firstOrderPostage) != m_firstOrderPostage;
}

QVariantList SettingsViewModel::printSpeedOptions() const
{
    // The values are the raw numbers choosePrintSpeed takes and converts with
    // printSpeedModeFromRaw, so both must agree.
    return {QVariantMap{{QStringLiteral("label"), QStringLiteral("快速模式")}, {QStringLiteral("value"), 0}},
            QVariantMap{{QStringLiteral("label"), QStringLiteral("稳定模式")}, {QStringLiteral("value"), 1}},
            QVariantMap{{QStringLiteral("label"), QStringLiteral("通用模式")}, {QStringLiteral("value"), 2}}};
}
