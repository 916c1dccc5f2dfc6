/*
 * Keeps the list of comment mapping groups and a single editor draft, and writes groups to the
 * service. Saving and deleting follow one path: take the shared mutation slot, send the request,
 * reread the list with reloadMappingResources, refresh the room resources, report, and release the
 * slot by its generation. A separate editor generation tells a finished save whether the editor
 * still holds the draft it sent. An empty editing id means the draft is a new group.
 */
#include "SettingsViewModel.h"
#include "SettingsViewModelInternal.h"

#include "app/AppConfirmationCenter.h"
#include "app/Localization.h"
#include "core/AppText.h"
#include "core/DetachedTask.h"

#include <QJsonArray>
#include <QJsonDocument>

// The comment mapping tab: the groups, the editor's rows, saving and deleting a group.

using namespace SettingsInternal;

namespace {
const QString kAddMapping = QStringLiteral("/app/cvDanmuMapping/addCvDanmuMapping");
const QString kUpdateMapping = QStringLiteral("/app/cvDanmuMapping/updateCvDanmuMapping");

// Encoded entries as compact JSON text; "[]" when the bytes are no UTF-8 text.
QString compactEntriesText(const QList<MappingEntry> &entries)
{
    QJsonArray array;
    for (const MappingEntry &entry : entries)
        array.append(entry.toJson());
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    const QString text = QString::fromUtf8(bytes);
    // fromUtf8 replaces invalid bytes with a substitute character, so encoding the text again
    // gives the same bytes only if nothing was replaced.
    return text.toUtf8() == bytes ? text : QStringLiteral("[]");
}
} // namespace

const QString SettingsViewModel::mappingWithoutIdSaveMessage =
    QStringLiteral("该弹幕映射缺少编号，无法保存，请复制后另存为新映射组");
const QString SettingsViewModel::mappingWithoutIdDeleteMessage = QStringLiteral("该弹幕映射缺少编号，无法删除");
const QString SettingsViewModel::mappingWithoutIdBindMessage = QStringLiteral("该弹幕映射缺少编号，无法绑定到直播间");

void SettingsViewModel::setMappingName(const QString &name)
{
    if (m_mappingName == name)
        return;
    m_mappingName = name;
    changed();
}

void SettingsViewModel::setMappingEntries(const QList<MappingEntry> &entries)
{
    // Reports a change on every call; unlike the name setter it does not compare first.
    m_mappingEntries = entries;
    changed();
}

QList<MappingEntry> SettingsViewModel::oneMappingEntry() { return {MappingEntry{freshId(), {}, {}}}; }

QList<MappingGroup> SettingsViewModel::mappingGroups(const QList<CommentMappingItem> &items)
{
    QList<MappingGroup> groups;
    // The set is rebuilt along with the groups, so the list passed in must be the whole list that
    // becomes m_mappings.
    m_unaddressableMappingIds.clear();
    for (const CommentMappingItem &item : items) {
        bool missing = false;
        // Each call offers a fresh local id. When the item is flagged as missing its own, the
        // group's id is remembered, so that saving, deleting and binding can refuse it.
        groups.append(SettingsRules::mappingGroup(item, freshId(), &missing));
        if (missing)
            m_unaddressableMappingIds.insert(groups.last().id);
    }
    return groups;
}

// Returns true only when the new list is in place. The generation names the mutation that asked
// for the reread; the answer is dropped if that mutation or the account is no longer current, or
// if a general load is running.
QCoro::Task<bool> SettingsViewModel::reloadMappingResources(SettingsService service, quint64 generation)
{
    QPointer<SettingsViewModel> self(this);
    const QString account = accountId();
    m_mappingDetailLoadGuard.invalidate();
    // Lowered before the read and raised only together with the new list, so a failed read leaves
    // the mappings marked as not loaded.
    m_authoritative.mappingsLoaded = false;
    changed();
    try {
        auto read = allPages<CommentMappingItem>(service.apiClient, kMappingPage, account, CancellationToken::none());
        const QList<CommentMappingItem> list = co_await std::move(read);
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

// Returns a copy, which stays valid when m_mappings is replaced later.
std::optional<MappingGroup> SettingsViewModel::mappingById(const QString &id) const
{
    for (const MappingGroup &group : m_mappings) {
        if (group.id == id)
            return group;
    }
    return std::nullopt;
}

// Opens a group in the editor, or an empty draft for nullopt. A group without entries gets one
// blank row, so there is always a row to type in.
void SettingsViewModel::editMapping(const std::optional<MappingGroup> &group)
{
    m_mappingDetailLoadGuard.invalidate();
    // Marks that the editor now holds another draft. A save still waiting for its answer compares
    // this number and then leaves the new draft alone.
    ++m_mappingEditorGeneration;
    m_editingMappingId = group ? group->id : QString();
    m_mappingName = group ? group->name : QString();
    m_mappingEntries = group && !group->entries.isEmpty() ? group->entries : oneMappingEntry();
    changed();
}

void SettingsViewModel::copyMapping(const MappingGroup &group)
{
    ++m_mappingEditorGeneration;
    // Without an id the copy counts as a new group, so saving it adds a group and leaves the
    // source as it is.
    m_editingMappingId.clear();
    // Named in the merchant's language: the name is theirs to keep.
    m_mappingName = AppText::fill(L10n::tr(QStringLiteral("{0} - 副本")), {group.name});
    m_mappingEntries.clear();
    for (const MappingEntry &entry : group.entries)
        m_mappingEntries.append({freshId(), entry.text, entry.value});
    changed();
}

// Runs one save at a time. A call during a running save only sets the again flag, and the loop
// then sends the draft as it stands by then. Three calls during one request therefore cause one
// further round, not three.
QCoro::Task<void> SettingsViewModel::saveMapping()
{
    QPointer<SettingsViewModel> self(this);
    if (m_mappingSave.running) {
        m_mappingSave.again = true;
        co_return;
    }
    m_mappingSave.running = true;
    do {
        // Cleared before the round starts, so that a save asked for while it waits is kept.
        m_mappingSave.again = false;
        auto round = sendMapping();
        co_await std::move(round);
        // Leaves before the loop condition is read, because m_mappingSave is gone together with
        // the view model.
        if (!self)
            co_return;
    } while (m_mappingSave.again);
    m_mappingSave.running = false;
}

// Performs one round: validate the draft, post it, reread the list, then decide what becomes of
// the editor.
QCoro::Task<void> SettingsViewModel::sendMapping()
{
    QPointer<SettingsViewModel> self(this);
    SettingsRules::MappingDraft draft;
    try {
        // Validation and the account checks come before the mutation slot is taken, so their early
        // returns have nothing to release.
        draft = SettingsRules::validateMapping(m_mappingName, m_mappingEntries);
    } catch (const SettingsValidationError &error) {
        setErrorMessage(error.message());
        co_return;
    }
    const QString account = accountId();
    if (account.isEmpty() || account != m_settingsDataUserId) {
        setErrorMessage(accountChangedMessage);
        co_return;
    }
    if (m_unaddressableMappingIds.contains(m_editingMappingId)) {
        setErrorMessage(mappingWithoutIdSaveMessage);
        co_return;
    }
    // Once the slot is taken, every path on which the view model still lives has to end in
    // releaseMutation with this generation.
    const std::optional<quint64> generation = beginSharedResourceMutation();
    if (!generation) {
        setErrorMessage(busyMessage);
        co_return;
    }
    // What this round sends; what the merchant types meanwhile is kept for the next one.
    const quint64 editor = m_mappingEditorGeneration;
    const QString sentId = m_editingMappingId;
    // The raw text is kept beside the validated draft, because the comparison after the reread is
    // against the members, which hold the raw text.
    const QString sentName = m_mappingName;
    const QList<MappingEntry> sentEntries = m_mappingEntries;
    // The ids known before the post; a group outside this set after the reread is a candidate for
    // the one just added.
    QSet<QString> knownIds;
    for (const MappingGroup &group : std::as_const(m_mappings))
        knownIds.insert(group.id);
    MappingSaveRequest body;
    body.id = sentId;
    body.danmuMappingName = draft.name;
    body.danmuMappingElement = compactEntriesText(draft.entries);
    const SettingsService service(makeClient());
    std::exception_ptr failure;
    try {
        auto request = service.apiClient.requestVoid(sentId.isEmpty() ? kAddMapping : kUpdateMapping, kPost, body.toJson());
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
    // If the account or the mutation changed during the request, the list is not reread and
    // nothing is reported; only the slot is released.
    if (isCurrentSharedResourceMutation(*generation, account)) {
        auto reload = reloadMappingResources(service, *generation);
        const bool listed = co_await std::move(reload);
        if (!self)
            co_return;
        // An equal generation means that no other draft was opened. The text may still have been
        // edited, which the next test finds out.
        const bool sameGroup = m_mappingEditorGeneration == editor;
        if (sameGroup && m_editingMappingId == sentId && m_mappingName == sentName && m_mappingEntries == sentEntries) {
            // Nothing typed since: a save asked for meanwhile has nothing new to send.
            m_mappingSave.again = false;
            editMapping(std::nullopt);
        } else if (sameGroup && sentId.isEmpty() && m_editingMappingId.isEmpty()) {
            // The new group now exists: the edit typed since updates it instead of adding a second.
            QString created;
            int found = 0;
            for (const MappingGroup &group : std::as_const(m_mappings)) {
                // With ids 1 and 2 known before and 1, 2 and 3 listed now, group 3 is taken if it
                // carries the name that was sent. The draft then gets id 3, and the next round
                // goes to kUpdateMapping.
                if (!knownIds.contains(group.id) && group.name == draft.name) {
                    created = group.id;
                    ++found;
                }
            }
            // With no match, as after a failed reread, or with two new groups of the same name,
            // the right id cannot be told, so the draft keeps its empty id.
            if (found == 1) {
                m_editingMappingId = created;
                changed();
            }
        }
        // Runs even if the mapping list could not be reread; the report receives both results
        // separately.
        auto refresh = refreshAfterSharedRoomResourceMutation();
        const bool roomRead = co_await std::move(refresh);
        if (!self)
            co_return;
        if (isCurrentSharedResourceMutation(*generation, account))
            reportSharedResourceMutation(QStringLiteral("弹幕映射已保存"), QStringLiteral("弹幕映射"), listed, roomRead);
    }
    releaseMutation(*generation);
}

// The id is taken by value because the coroutine goes on after its caller has returned, when a
// reference could dangle.
QCoro::Task<void> SettingsViewModel::deleteMapping(QString id)
{
    QPointer<SettingsViewModel> self(this);
    const QString account = accountId();
    if (account.isEmpty() || account != m_settingsDataUserId)
        co_return;
    if (m_unaddressableMappingIds.contains(id)) {
        setErrorMessage(mappingWithoutIdDeleteMessage);
        co_return;
    }
    // Shares the slot with saving, so a delete is turned down with the busy message while another
    // shared mutation holds it.
    const std::optional<quint64> generation = beginSharedResourceMutation();
    if (!generation) {
        setErrorMessage(busyMessage);
        co_return;
    }
    const SettingsService service(makeClient());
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
        // An editor still open on the deleted group is emptied; otherwise the next save would try
        // to update a group that no longer exists.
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

// An id that is not in the list opens an empty draft, because mappingById then returns nullopt.
void SettingsViewModel::chooseMapping(const QString &id) { editMapping(mappingById(id)); }

void SettingsViewModel::copyMappingById(const QString &id)
{
    if (const auto group = mappingById(id))
        copyMapping(*group);
}

void SettingsViewModel::startNewMapping() { editMapping(std::nullopt); }

void SettingsViewModel::setMappingEntryText(int index, const QString &text)
{
    // A field left over from a removed row addresses nothing.
    if (index < 0 || index >= m_mappingEntries.size() || m_mappingEntries.at(index).text == text)
        return;
    m_mappingEntries[index].text = text;
    changed();
}

void SettingsViewModel::setMappingEntryValue(int index, const QString &value)
{
    // An unchanged value is ignored too, so writing the same text back raises no further change
    // signal.
    if (index < 0 || index >= m_mappingEntries.size() || m_mappingEntries.at(index).value == value)
        return;
    m_mappingEntries[index].value = value;
    changed();
}

void SettingsViewModel::addMappingRow()
{
    m_mappingEntries.append({freshId(), {}, {}});
    changed();
}

void SettingsViewModel::removeMappingRow(int index)
{
    // The last row stays: with two rows one can go, with one row the call does nothing.
    if (m_mappingEntries.size() < 2 || index < 0 || index >= m_mappingEntries.size())
        return;
    m_mappingEntries.removeAt(index);
    changed();
}

void SettingsViewModel::startSaveMapping() { detach(saveMapping()); }

void SettingsViewModel::confirmDeleteMapping(const QString &id)
{
    const std::optional<MappingGroup> group = mappingById(id);
    if (!group)
        return;
    // The dialog may be answered after the view model is gone, so its action holds a guarded
    // pointer and a copy of the id.
    QPointer<SettingsViewModel> self(this);
    AppConfirmationCenter::shared().present(
        QStringLiteral("删除弹幕映射"),
        AppText::fill(QStringLiteral("删除“{0}”后无法恢复，请确认是否继续。"), {AppText::verbatim(group->name)}),
        kConfirmDelete, kTrash, AppConfirmationTone::destructive, [self, id] {
            if (self)
                detach(self->deleteMapping(id));
        });
}

QVariantList SettingsViewModel::mappingRows() const
{
    QVariantList rows;
    for (const MappingGroup &group : m_mappings) {
        // The active row is the group open in the editor. A new draft has an empty editing id and
        // so marks no group that has an id.
        rows.append(QVariantMap{{QStringLiteral("id"), group.id},
                                {QStringLiteral("name"), group.name},
                                {QStringLiteral("summary"), SettingsRules::mappingSummary(group)},
                                {QStringLiteral("active"), m_editingMappingId == group.id}});
    }
    return rows;
}

QVariantList SettingsViewModel::mappingEntryRows() const
{
    // The order matters: a row's position here is the index that the text, value and remove calls
    // expect.
    QVariantList rows;
    for (const MappingEntry &entry : m_mappingEntries) {
        rows.append(QVariantMap{{QStringLiteral("id"), entry.id},
                                {QStringLiteral("text"), entry.text},
                                {QStringLiteral("value"), entry.value}});
    }
    return rows;
}
