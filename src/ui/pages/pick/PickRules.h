#pragma once

// The sorting batch page's rules, kept apart from the page so they can be tested as tables: the
// buyer's skipped amount, the tag table's column widths and scroll geometry, the export's file
// name and the request keys that tell a current answer from a stale one.

#include "core/FlexibleValues.h"
#include "models/DashboardModels.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class PickBlacklistAmountPolicy {
public:
    // The amount typed for a non-paying buyer: currency signs and grouping commas dropped, then
    // a plain decimal number (sign, fraction, exponent) that is not negative. Absent for anything
    // else, and for a number beyond what the decimal type holds.
    static std::optional<Decimal> nonnegativeValue(const QString &text);
    // A row's total read as a decimal; absent or unreadable counts as 0.
    static Decimal totalOf(const std::optional<QString> &orderAmounts);
    // -1, 0 or 1 as `a` is below, equal to or above `b`.
    static int compare(const Decimal &a, const Decimal &b);
};

class PickTableLayout {
public:
    static constexpr double actionColumnWidth = 148;
    static constexpr double headerHeight = 42;
    static constexpr double rowHeight = 56;
    static constexpr double cellSpacing = 10;
    static constexpr double gapsWidth = 80; // eight gaps between nine columns
    static constexpr double maxButtonWidth = 124;

    static const QList<double> &baseDataWidths();
    static const QList<double> &dataWeights();
    // `minimums`: per data column, the width its header needs in the language shown (none: 0).
    static double minimumTableWidth(const QList<double> &minimums = {}); // 1024 without minimums
    // The nine data column widths for a table width: the base widths, the rest shared by weight.
    static QList<double> dataColumnWidths(double totalWidth, const QList<double> &minimums = {});

    // The scroll area's parts for its size.
    struct Geometry {
        double actionWidth = 0;
        double viewportWidth = 0;
        double tableWidth = 0;
        double bodyHeight = 0;
        double buttonWidth = 0;
        bool showsHorizontalIndicator = false;
    };
    // `buttonNeed`: the width the action button's text needs in the language shown (none: 0); the
    // action column widens for it.
    static Geometry geometry(double width, double height, const QList<double> &minimums = {}, double buttonNeed = 0);
};

namespace PickRules {
// Which batch list the column shows.
enum class BatchTab { current, history };
QString tabName(BatchTab tab);

QString batchRequestKey(BatchTab tab, const QString &liveType, qint64 historyPageIndex, qint64 historyPageSize);
QString rowsRequestKey(const QString &batchKey, const std::optional<QString> &batchId, qint64 pageIndex,
                       qint64 pageSize, const QString &searchKey);
// ceil(total / pageSize), at least 1; a count the server inflated saturates instead of overflowing.
qint64 totalPages(qint64 total, qint64 pageSize);
// The proposed file of an export: "nimbrel-" + the cleaned name + "-" + local stamp + ".xlsx".
QString exportFilename(const SortBatchItem &batch, const QDateTime &localNow);
// The batch column's number of the row at zero-based `position`.
qint64 batchRowNumber(BatchTab tab, qint64 historyPageIndex, qint64 historyPageSize, qint64 position);
// Sorts by createdTime text, latest first; equal times keep their order.
void sortLatestFirst(QList<SortBatchItem> &batches);
// The largest page count a page reports (pages, else totalPages, else pageTotal, else pageCount).
qint64 reportedPageCount(const PageCounters &page);
} // namespace PickRules
