/*
 * Holds the shelf ranges and the index number switch of the sort tab while they are edited, and
 * sends them to the service on request. The edit methods change only the values in memory and
 * announce that with changed(). A save runs through saveSortSetting to sendSortSetting, which
 * checks the account and the ranges, posts them and then records what was sent as the saved state.
 */
#include "SettingsViewModel.h"
#include "SettingsViewModelInternal.h"

#include "core/DetachedTask.h"

#include <QUuid>

// The sort tab: shelf ranges as typed, validated and saved.

using namespace SettingsInternal;

namespace {
const QString kUpdateSort = QStringLiteral("/app/cvSortSetting/updateCvSortSetting");
} // namespace

const QString SettingsViewModel::sortSavedMessage = QStringLiteral("理货设置已保存");
const QString SettingsViewModel::sortNotLoadedMessage = QStringLiteral("理货设置尚未读取成功，请刷新后重试");

void SettingsViewModel::setRefreshIndexNumber(bool on)
{
    if (m_refreshIndexNumber == on)
        return;
    m_refreshIndexNumber = on;
    changed();
}

void SettingsViewModel::setShelfRanges(const QList<ShelfRange> &ranges)
{
    // The list is not compared with the old one, so a change is announced even for equal ranges.
    m_shelfRanges = ranges;
    changed();
}

QList<ShelfRange> SettingsViewModel::oneShelfRange()
{
    ShelfRange range;
    range.code = QStringLiteral("1");
    return {range};
}

QList<ShelfRange> SettingsViewModel::validateShelfRanges() const
{
    return SettingsRules::validateShelfRanges(m_shelfRanges);
}

QCoro::Task<void> SettingsViewModel::saveSortSetting()
{
    // The send is handed over as a callable, so the ranges are checked and copied when it runs,
    // not when the save is asked for.
    return saveInTurns(&SettingsViewModel::m_sortSave, [this] { return sendSortSetting(); }, sortSavedMessage);
}

QCoro::Task<bool> SettingsViewModel::sendSortSetting()
{
    QPointer<SettingsViewModel> self(this);
    // Saving over a setting never read for this account would replace the merchant's own with
    // the page's defaults.
    const QString account = accountId();
    // Three ids must agree: the current account, the owner of the loaded settings data and the
    // account the sort setting was read for. After a change from account A to B, a sort setting
    // still marked A stops the save.
    if (account.isEmpty() || account != m_settingsDataUserId || m_sortSettingUserId != account) {
        setErrorMessage(sortNotLoadedMessage);
        co_return false;
    }
    SortSettingSaveRequest body;
    try {
        body.ranges = validateShelfRanges();
    } catch (const SettingsValidationError &error) {
        setErrorMessage(error.message());
        co_return false;
    }
    body.id = m_sortSettingId;
    body.isRefreshIndexNumber = m_refreshIndexNumber ? 1 : 0;
    // What the service takes is saved; edits made meanwhile stay unsaved.
    const QList<ShelfRange> sentRanges = m_shelfRanges;
    const bool sentRefresh = m_refreshIndexNumber;
    try {
        auto request = makeClient().requestVoid(kUpdateSort, kPost, body.toJson());
        co_await std::move(request);
    } catch (...) {
        if (self)
            setErrorMessage(describe(std::current_exception()));
        co_return false;
    }
    // The reply may arrive after an account change, and the sent values must not be recorded as
    // the new account's saved state. The service took them all the same, so the result is true
    // either way.
    if (self && account == accountId()) {
        m_savedShelfRanges = sentRanges;
        m_savedRefreshIndexNumber = sentRefresh;
    }
    co_return true;
}

void SettingsViewModel::addShelfRow()
{
    ShelfRange range;
    // The code comes from the row count: with three rows, the new one gets "4". Existing rows are
    // not renumbered, neither here nor when a row is removed.
    range.code = QString::number(m_shelfRanges.size() + 1);
    m_shelfRanges.append(range);
    changed();
}

void SettingsViewModel::removeShelfRow(int index)
{
    // The last remaining row cannot be removed, so this method never empties the list.
    if (m_shelfRanges.size() < 2 || index < 0 || index >= m_shelfRanges.size())
        return;
    m_shelfRanges.removeAt(index);
    changed();
}

void SettingsViewModel::setShelfCode(int index, const QString &code)
{
    if (index < 0 || index >= m_shelfRanges.size() || m_shelfRanges.at(index).code == code)
        return;
    m_shelfRanges[index].code = code;
    changed();
}

// Typing "1a2-" stores and returns "12-". The return value matters even when nothing changed: with
// "12" stored, typing "12a" sends no signal, and only the result tells the caller what the field
// should hold.
QString SettingsViewModel::setShelfStart(int index, const QString &typed)
{
    const QString kept = SettingsRules::filterShelfBound(typed);
    if (index >= 0 && index < m_shelfRanges.size() && m_shelfRanges.at(index).start != kept) {
        m_shelfRanges[index].start = kept;
        changed();
    }
    return kept;
}

QString SettingsViewModel::setShelfEnd(int index, const QString &typed)
{
    const QString kept = SettingsRules::filterShelfBound(typed);
    if (index >= 0 && index < m_shelfRanges.size() && m_shelfRanges.at(index).end != kept) {
        m_shelfRanges[index].end = kept;
        changed();
    }
    return kept;
}

void SettingsViewModel::startSaveSortSetting() { detach(saveSortSetting()); }

QVariantList SettingsViewModel::shelfRows() const
{
    QVariantList rows;
    for (qsizetype i = 0; i < m_shelfRanges.size(); ++i) {
        const ShelfRange &range = m_shelfRanges.at(i);
        // The id stays with its range while the position is counted anew: removing the first of
        // three rows turns positions 2 and 3 into 1 and 2.
        rows.append(QVariantMap{{QStringLiteral("id"), range.id.toString(QUuid::WithoutBraces)},
                                {QStringLiteral("position"), int(i + 1)},
                                {QStringLiteral("code"), range.code},
                                {QStringLiteral("start"), range.start},
                                {QStringLiteral("end"), range.end}});
    }
    return rows;
}
