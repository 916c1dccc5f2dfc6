#pragma once

// The blacklist page's rules, free of any view: labels, levels, tones, paging arithmetic and the
// order of an entry's events.

#include "models/DashboardModels.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace BlacklistRules {
// The scopes of the page.
inline const QString mineScope = QStringLiteral("mine");
inline const QString globalScope = QStringLiteral("global");

// "-" for none, "跑单" for "2", "恶意" for "1", any other kind as it is.
QString blackTypeLabel(const std::optional<QString> &kind);
// The level a pill shows: none counts as 1, others clamped to 1…5.
int shownLevel(const std::optional<qint64> &level);
// The colour family of a level and of a kind's label: "accent", "green", "orange", "deepOrange"
// or "red"; the view holds the colours.
QString levelTone(int level);
QString typeTone(const QString &label);

// At least one page; the division in floating point, as the service counts.
qint64 totalPages(qint64 total, qint64 pageSize);
// The number a row of a page shows.
qint64 rowNumber(qint64 pageIndex, qint64 pageSize, qint64 position);

// The events in timeline order: by time as text, newest or oldest first, equal times (and
// events without one, which count as the empty text) in the server's order.
QList<BlacklistDetailItem> sortedDetails(const QList<BlacklistDetailItem> &details, bool newestFirst);
// The same order as positions in `details`, without moving the events.
QList<qsizetype> timelineOrder(const QList<BlacklistDetailItem> &details, bool newestFirst);
// How many events are of the kind "2".
qsizetype runDetailCount(const QList<BlacklistDetailItem> &details);
} // namespace BlacklistRules
