#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// Rows of a settings grid (shelf ranges, mapping entries) for a Repeater: each key of a row is a
// role, and `setRows` changes only what differs, so the field being typed in keeps its delegate,
// its focus and its cursor. Rows are told apart by their "id" key.
class SettingsRowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    SettingsRowListModel(QStringList keys, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    // The row's map, or empty outside the rows.
    Q_INVOKABLE QVariantMap row(int index) const;
    // Rows whose id stayed are updated in place; rows that came or went are inserted or removed.
    void setRows(const QVariantList &rows);

Q_SIGNALS:
    void countChanged();

private:
    static QString idOf(const QVariantMap &row);
    void updateRange(qsizetype from, qsizetype to, const QList<QVariantMap> &rows);

    QStringList m_keys;
    QList<QVariantMap> m_rows;
};
