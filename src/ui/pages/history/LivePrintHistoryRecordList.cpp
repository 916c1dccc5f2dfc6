/*
 * Serves history records to a view as a flat list and brings the list from one state to the next.
 * When the same page is loaded again, it removes, inserts and updates single rows, so a view can
 * keep its place; otherwise it resets the model. A record's id ties its old and new row together.
 * The set of ids printed by a retry is stored beside the records, because the kind and title shown
 * depend on both and must change together.
 */
#include "LivePrintHistoryRecordList.h"

#include "LivePrintHistoryWindowViewModel.h"
#include "app/Localization.h"
#include "live/LiveComment.h"
#include "platform/InterfaceLanguage.h"

namespace {
// Kept untranslated and looked up on each read, so that a language change takes effect.
const QString kCommentFallback = QStringLiteral("弹幕");

QStringList idsOf(const QList<LivePrintHistoryRecord> &records)
{
    QStringList ids;
    ids.reserve(records.size());
    for (const LivePrintHistoryRecord &record : records)
        ids.append(record.id);
    return ids;
}
} // namespace

int LivePrintHistoryRecordList::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant LivePrintHistoryRecordList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size())
        return {};
    const LivePrintHistoryRecord &record = m_records.at(index.row());
    switch (role) {
    case RecordIdRole:
        return record.id;
    case UserRole:
        return record.user.isEmpty() ? L10n::tr(kCommentFallback) : LiveComment::shownUserName(record.user, L10n::tr);
    case ContentRole:
        return record.content;
    case StateRole:
        return LivePrintHistoryWindowViewModel::shownKind(record, m_printedByRetry.contains(record.id));
    case StateTitleRole:
        return L10n::tr(LivePrintHistoryKinds::title(
            LivePrintHistoryWindowViewModel::shownKind(record, m_printedByRetry.contains(record.id))));
    case TimeRole:
        // In the interface language, as the session picker writes its times.
        return InterfaceLanguage::timeOfDay(record.received.toDateTime());
    default:
        return {};
    }
}

QHash<int, QByteArray> LivePrintHistoryRecordList::roleNames() const
{
    // "kind", not "state": a delegate's own `state` is its Item's.
    return {{RecordIdRole, "recordId"}, {UserRole, "user"},        {ContentRole, "content"},
            {StateRole, "kind"},        {StateTitleRole, "kindTitle"}, {TimeRole, "time"}};
}

// Goes through data(), so it matches what a delegate sees. An index outside the list gives the
// same keys with empty values.
QVariantMap LivePrintHistoryRecordList::row(int index) const
{
    const QModelIndex at = this->index(index);
    return {{QStringLiteral("id"), data(at, RecordIdRole)},    {QStringLiteral("user"), data(at, UserRole)},
            {QStringLiteral("content"), data(at, ContentRole)}, {QStringLiteral("state"), data(at, StateRole)},
            {QStringLiteral("stateTitle"), data(at, StateTitleRole)}, {QStringLiteral("time"), data(at, TimeRole)}};
}

// Compares what the row displays, not the whole record; the caller has already matched the ids.
// Kinds are compared as shown, so a retry that alters the kind counts as a change.
bool LivePrintHistoryRecordList::sameRow(const LivePrintHistoryRecord &shown, bool shownRetried,
                                         const LivePrintHistoryRecord &next, bool nextRetried) const
{
    return shown.user == next.user && shown.content == next.content && shown.received == next.received
        && LivePrintHistoryWindowViewModel::shownKind(shown, shownRetried)
        == LivePrintHistoryWindowViewModel::shownKind(next, nextRetried);
}

// With A, B, C shown and D, B, C, E arriving, A is removed, D goes in at row 0, B and C are
// overwritten in place and E goes in at row 3.
void LivePrintHistoryRecordList::setRecords(QList<LivePrintHistoryRecord> records, QSet<QString> printedByRetry,
                                            bool samePage)
{
    // Moves both arguments away, so a caller of this must return straight after it.
    const auto replace = [&] {
        beginResetModel();
        m_records = std::move(records);
        m_printedByRetry = std::move(printedByRetry);
        endResetModel();
    };
    if (!samePage) {
        replace();
        return;
    }
    QSet<QString> nextIds;
    for (const LivePrintHistoryRecord &record : std::as_const(records))
        nextIds.insert(record.id);
    // Rows that left the page go, a run of neighbours at a time.
    for (qsizetype i = m_records.size() - 1; i >= 0;) {
        if (nextIds.contains(m_records.at(i).id)) {
            --i;
            continue;
        }
        const qsizetype last = i;
        while (i >= 0 && !nextIds.contains(m_records.at(i).id))
            --i;
        // i has stopped one before the run: if rows 2 and 3 left, last is 3 and i is 1.
        beginRemoveRows({}, int(i + 1), int(last));
        m_records.remove(i + 1, last - i);
        endRemoveRows();
    }
    // The rows kept stay in their order (the page is sorted by when each record came); should they
    // not, the page is shown anew.
    const QStringList kept = idsOf(m_records);
    const QSet<QString> keptIds(kept.cbegin(), kept.cend());
    QStringList keptNext;
    for (const LivePrintHistoryRecord &record : std::as_const(records)) {
        if (keptIds.contains(record.id))
            keptNext.append(record.id);
    }
    // The walk below matches rows by position, which works only if the kept ids come in the same
    // order in both lists.
    if (keptNext != kept) {
        replace();
        return;
    }
    // The new set goes in before any row signal, since a view may call data() as soon as rows are
    // inserted. The old one is kept to tell which kinds changed.
    const QSet<QString> retriedBefore = std::exchange(m_printedByRetry, std::move(printedByRetry));
    QList<int> changed;
    for (qsizetype i = 0; i < records.size();) {
        const LivePrintHistoryRecord &next = records.at(i);
        if (i < m_records.size() && m_records.at(i).id == next.id) {
            if (!sameRow(m_records.at(i), retriedBefore.contains(next.id), next, m_printedByRetry.contains(next.id)))
                changed.append(int(i));
            // Stored even when the row looks the same, because the record may differ in fields
            // that sameRow does not compare.
            m_records[i] = next;
            ++i;
            continue;
        }
        // New records, a run of neighbours at a time.
        qsizetype end = i;
        // Stops at the next kept record, whose row already exists and has just been pushed down by
        // this run.
        while (end < records.size() && !keptIds.contains(records.at(end).id))
            ++end;
        beginInsertRows({}, int(i), int(end - 1));
        // Blank records make the room in one step and are filled before endInsertRows lets views
        // read them.
        m_records.insert(i, end - i, LivePrintHistoryRecord());
        for (qsizetype j = i; j < end; ++j)
            m_records[j] = records.at(j);
        endInsertRows();
        i = end;
    }
    // Announced only now, when the list is complete and a view reading any row gets its new
    // content.
    for (int row : std::as_const(changed))
        Q_EMIT dataChanged(index(row), index(row));
}

void LivePrintHistoryRecordList::retranslate()
{
    // The records stay as they are; only the roles whose text data() builds in the interface
    // language are read again.
    if (!m_records.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_records.size()) - 1), {UserRole, StateTitleRole, TimeRole});
}
