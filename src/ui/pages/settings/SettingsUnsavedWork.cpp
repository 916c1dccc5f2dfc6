/*
 * Compares the page's editable state with what was last read or saved, and names each kind of
 * difference. The room, shelf, order number and blacklist checks use the m_saved members, the
 * mapping check uses the loaded group, and the tag and comment editors answer for themselves. The
 * discard methods work the other way, copying the saved values back over the edit and announcing
 * it through changed().
 */
#include "SettingsViewModel.h"

#include "CommentRuleEditor.h"
#include "TagTemplateEditor.h"
#include "app/AppConfirmationCenter.h"
#include "app/UnsavedWork.h"

#include <array>

// What the workspace holds that the service has not taken: asked when quitting or signing out.

namespace {
// Rows as the merchant sees them: a row's identity and a row left blank mean nothing.
QList<std::pair<QString, QString>> typedEntries(const QList<MappingEntry> &entries)
{
    QList<std::pair<QString, QString>> typed;
    for (const MappingEntry &entry : entries) {
        if (!entry.text.isEmpty() || !entry.value.isEmpty())
            typed.append({entry.text, entry.value});
    }
    return typed;
}

QList<std::array<QString, 3>> typedShelves(const QList<ShelfRange> &ranges)
{
    // Blank rows stay in here, unlike in typedEntries(), so one added empty shelf row already
    // counts as an edit.
    QList<std::array<QString, 3>> typed;
    for (const ShelfRange &range : ranges)
        typed.append({range.code, range.start, range.end});
    return typed;
}
} // namespace

SettingsViewModel::RoomConfigurationValues SettingsViewModel::roomConfigurationValues() const
{
    // The order must follow RoomConfigurationValues: the comment and mapping ids are both string
    // lists, so swapping them would still compile.
    return {m_firstOrderPostage, m_selectedRoomTemplateId, m_selectedRoomCommentIds, m_selectedRoomMappingIds,
            m_roomPrintSpeedMode};
}

bool SettingsViewModel::hasUnsavedMapping() const
{
    const std::optional<MappingGroup> group =
        m_editingMappingId.isEmpty() ? std::nullopt : mappingById(m_editingMappingId);
    // With nothing to compare against, any filled row or a name of more than spaces counts as
    // unsaved.
    if (!group)
        return !m_mappingName.trimmed().isEmpty() || !typedEntries(m_mappingEntries).isEmpty();
    // The name is compared untrimmed here, so "Tea " against a stored "Tea" is an edit.
    return m_mappingName != group->name || typedEntries(m_mappingEntries) != typedEntries(group->entries);
}

QStringList SettingsViewModel::unsavedWork() const
{
    QStringList kinds;
    if (m_commentEditor && m_commentEditor->hasUnsavedCommentChanges())
        kinds.append(UnsavedWork::commentRule);
    kinds.append(m_tagEditor->unsavedWork());
    if (typedShelves(m_shelfRanges) != typedShelves(m_savedShelfRanges))
        kinds.append(UnsavedWork::shelfRanges);
    if (m_refreshIndexNumber != m_savedRefreshIndexNumber)
        kinds.append(UnsavedWork::orderNumberReset);
    if (hasUnsavedBlacklist())
        kinds.append(UnsavedWork::blacklist);
    if (hasUnsavedMapping())
        kinds.append(UnsavedWork::mapping);
    // The saved values belong to the room in m_loadedRoomSettingId. Without the id check, a newly
    // selected room could be measured against another room's configuration.
    if (m_savedRoomConfiguration && m_loadedRoomSettingId == m_selectedRoomId
        && roomConfigurationValues() != *m_savedRoomConfiguration)
        kinds.append(UnsavedWork::roomConfiguration);
    return kinds;
}

QStringList SettingsViewModel::unsavedWorkDroppedByReload() const
{
    // A reload keeps the mapping being edited; everything else is read again over the edit.
    QStringList kinds = unsavedWork();
    kinds.removeAll(UnsavedWork::mapping);
    return kinds;
}

bool SettingsViewModel::hasUnsavedBlacklist() const
{
    return m_blacklistMode != m_savedBlacklistMode || m_blackLevel != m_savedBlackLevel;
}

void SettingsViewModel::discardBlacklistChanges()
{
    m_blacklistMode = m_savedBlacklistMode;
    m_blackLevel = m_savedBlackLevel;
    changed();
}

void SettingsViewModel::discardShelfChanges()
{
    m_shelfRanges = m_savedShelfRanges;
    m_refreshIndexNumber = m_savedRefreshIndexNumber;
    changed();
}

void SettingsViewModel::discardWorkDroppedByReload()
{
    if (m_commentEditor)
        m_commentEditor->cancelCommentChanges();
    m_tagEditor->discardChanges();
    // The same condition as in unsavedWork(), so saved values are written back only to the room
    // they were read for.
    if (m_savedRoomConfiguration && m_loadedRoomSettingId == m_selectedRoomId) {
        const RoomConfigurationValues &saved = *m_savedRoomConfiguration;
        m_firstOrderPostage = saved.postage;
        m_selectedRoomTemplateId = saved.templateId;
        m_selectedRoomCommentIds = saved.commentIds;
        m_selectedRoomMappingIds = saved.mappingIds;
        m_roomPrintSpeedMode = saved.mode;
    }
    // Both calls end in changed(), which also publishes the room fields restored above.
    discardShelfChanges();
    discardBlacklistChanges();
}

void SettingsViewModel::askToDiscard(std::function<void()> discard)
{
    AppConfirmationCenter::shared().present(QStringLiteral("放弃这次修改？"), QStringLiteral("当前修改还没有保存。"),
                                            QStringLiteral("放弃修改"), QStringLiteral("pencil"),
                                            AppConfirmationTone::destructive, std::move(discard));
}
