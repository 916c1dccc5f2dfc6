#pragma once

#include "printing/history/LivePrintHistoryModels.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The records of the history window's page, newest first, keyed by record id. A reload of the same
// page tells a view which rows came, went or changed, so a list the merchant scrolled down keeps
// its place while a live adds records above it; another page or filter replaces the rows whole.
class LivePrintHistoryRecordList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the history window's view model")
public:
    enum Role { RecordIdRole = Qt::UserRole + 1, UserRole, ContentRole, StateRole, StateTitleRole, TimeRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<LivePrintHistoryRecord> &records() const { return m_records; }
    const QSet<QString> &printedByRetry() const { return m_printedByRetry; }
    // The row as the list shows it, texts in the interface language.
    QVariantMap row(int index) const;

    // `samePage`: the page and filters of the rows shown, read again. Their rows are kept in place
    // and only the difference is told; otherwise the rows are replaced.
    void setRecords(QList<LivePrintHistoryRecord> records, QSet<QString> printedByRetry, bool samePage);
    // Every row's texts are read again (the interface language changed).
    void retranslate();

private:
    bool sameRow(const LivePrintHistoryRecord &shown, bool shownRetried, const LivePrintHistoryRecord &next,
                 bool nextRetried) const;

    QList<LivePrintHistoryRecord> m_records;
    QSet<QString> m_printedByRetry;
};
