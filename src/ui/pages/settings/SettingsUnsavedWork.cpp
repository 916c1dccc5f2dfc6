#include "SettingsViewModel.h"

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
    QList<std::array<QString, 3>> typed;
    for (const ShelfRange &range : ranges)
        typed.append({range.code, range.start, range.end});
    return typed;
}
} // namespace

SettingsViewModel::RoomConfigurationValues SettingsViewModel::roomConfigurationValues() const
{
    return {m_firstOrderPostage, m_selectedRoomTemplateId, m_selectedRoomCommentIds, m_selectedRoomMappingIds,
            m_roomPrintSpeedMode};
}

bool SettingsViewModel::hasUnsavedMapping() const
{
    const std::optional<MappingGroup> group =
        m_editingMappingId.isEmpty() ? std::nullopt : mappingById(m_editingMappingId);
    if (!group)
        return !m_mappingName.trimmed().isEmpty() || !typedEntries(m_mappingEntries).isEmpty();
    return m_mappingName != group->name || typedEntries(m_mappingEntries) != typedEntries(group->entries);
}

QStringList SettingsViewModel::unsavedWork() const
{
    QStringList kinds;
    if (m_commentEditor && m_commentEditor->hasUnsavedCommentChanges())
        kinds.append(UnsavedWork::commentRule);
    kinds.append(m_tagEditor->unsavedWork());
    if (m_refreshIndexNumber != m_savedRefreshIndexNumber || typedShelves(m_shelfRanges) != typedShelves(m_savedShelfRanges))
        kinds.append(UnsavedWork::shelfRanges);
    if (hasUnsavedMapping())
        kinds.append(UnsavedWork::mapping);
    if (m_savedRoomConfiguration && m_loadedRoomSettingId == m_selectedRoomId
        && roomConfigurationValues() != *m_savedRoomConfiguration)
        kinds.append(UnsavedWork::roomConfiguration);
    return kinds;
}
