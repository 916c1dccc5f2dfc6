/*
 * Keeps an ordered list of maps and brings it in line with a new list while sparing views a reset
 * where it can. setRows compares ids from both ends, then either resets, or patches the middle and
 * lets updateRange refresh the rows that stayed. Role numbers are positions in m_keys counted from
 * Qt::UserRole, and data, roleNames and updateRange all rely on that.
 */
#include "SettingsRowListModel.h"

SettingsRowListModel::SettingsRowListModel(QStringList keys, QObject *parent)
    : QAbstractListModel(parent), m_keys(std::move(keys))
{
}

int SettingsRowListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant SettingsRowListModel::data(const QModelIndex &index, int role) const
{
    // Built-in roles such as Qt::DisplayRole lie below Qt::UserRole, so they come out negative and
    // get an empty value.
    const int key = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= m_rows.size() || key < 0 || key >= m_keys.size())
        return {};
    return m_rows.at(index.row()).value(m_keys.at(key));
}

QHash<int, QByteArray> SettingsRowListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (qsizetype i = 0; i < m_keys.size(); ++i)
        names.insert(Qt::UserRole + int(i), m_keys.at(i).toUtf8());
    return names;
}

QVariantMap SettingsRowListModel::row(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows.at(index) : QVariantMap();
}

QString SettingsRowListModel::idOf(const QVariantMap &row) { return row.value(QStringLiteral("id")).toString(); }

void SettingsRowListModel::updateRange(qsizetype from, qsizetype to, const QList<QVariantMap> &rows)
{
    for (qsizetype i = from; i < to; ++i) {
        const QVariantMap &next = rows.at(i);
        if (m_rows.at(i) == next)
            continue;
        // Stays empty when only keys outside m_keys differ, which Qt takes to mean that all roles
        // changed.
        QList<int> roles;
        for (qsizetype k = 0; k < m_keys.size(); ++k) {
            if (m_rows.at(i).value(m_keys.at(k)) != next.value(m_keys.at(k)))
                roles.append(Qt::UserRole + int(k));
        }
        m_rows[i] = next;
        Q_EMIT dataChanged(index(int(i)), index(int(i)), roles);
    }
}

void SettingsRowListModel::setRows(const QVariantList &list)
{
    QList<QVariantMap> rows;
    rows.reserve(list.size());
    for (const QVariant &row : list)
        rows.append(row.toMap());
    const qsizetype oldCount = m_rows.size();
    // The ids the old and new rows share at both ends stay; what lies between came or went.
    qsizetype head = 0;
    while (head < oldCount && head < rows.size() && idOf(m_rows.at(head)) == idOf(rows.at(head)))
        ++head;
    qsizetype tail = 0;
    // Leaving out the head keeps a row from being counted at both ends: [a] to [a, a] gives head
    // 1, tail 0 and one row added.
    while (tail < oldCount - head && tail < rows.size() - head &&
           idOf(m_rows.at(oldCount - 1 - tail)) == idOf(rows.at(rows.size() - 1 - tail)))
        ++tail;
    // From a, b, c to a, c: head 1, tail 1, removed 1, added 0, so only b goes. Swapping b for x
    // gives 1 and 1, which resets.
    const qsizetype removed = oldCount - head - tail;
    const qsizetype added = rows.size() - head - tail;
    if (removed > 0 && added > 0) {
        // Rows replaced in the middle: a fresh list is simpler than a patch and loses no typing.
        beginResetModel();
        m_rows = rows;
        endResetModel();
        Q_EMIT countChanged();
        return;
    }
    // Head rows have the same index in both lists, so they can be refreshed before the middle
    // moves.
    updateRange(0, head, rows);
    if (removed > 0) {
        beginRemoveRows({}, int(head), int(head + removed - 1));
        m_rows.remove(head, removed);
        endRemoveRows();
    } else if (added > 0) {
        beginInsertRows({}, int(head), int(head + added - 1));
        for (qsizetype i = 0; i < added; ++i)
            m_rows.insert(head + i, rows.at(head + i));
        endInsertRows();
    }
    // The tail's rows now sit where the new list has them.
    updateRange(head + (added > 0 ? added : 0), m_rows.size(), rows);
    if (removed > 0 || added > 0)
        Q_EMIT countChanged();
}
