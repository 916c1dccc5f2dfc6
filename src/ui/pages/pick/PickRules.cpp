/*
 * Turns amounts, sizes, batches and page counters into the values the page shows, and keeps no
 * state between calls. Amount text is checked and converted to decimals, which are then compared
 * digit by digit. The table's minimum width and its column widths both build on one widened base
 * width, so scroll geometry and columns agree. The request keys join every input of a request into
 * one text, the rows key starting with the batch key it is given. Page and row arithmetic is built
 * to stay within 64 bits when counts are extreme.
 */
#include "PickRules.h"

#include "app/Localization.h"
#include "models/TextRules.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {
const QString kUnnamedBatch = QStringLiteral("未命名批次");
const QString kExportPrefix = QStringLiteral("nimbrel-");
const QString kExportExtension = QStringLiteral(".xlsx");
const QString kExportStamp = QStringLiteral("yyyyMMdd-HHmmss");

// A product that overflows has no zero factor, so the two signs alone tell which limit to return.
qint64 saturatingMul(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (__builtin_mul_overflow(a, b, &result))
        return (a < 0) != (b < 0) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return result;
}

// Addition overflows only when both operands share a sign, so the sign of `b` is enough to pick
// the limit.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (__builtin_add_overflow(a, b, &result))
        return b < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return result;
}
} // namespace

std::optional<Decimal> PickBlacklistAmountPolicy::nonnegativeValue(const QString &text)
{
    QString cleaned = text;
    // Both yen signs, full-width and ordinary, go before the trim, so a space behind the sign goes
    // too: "¥ 1,200.50" becomes "1200.50".
    cleaned.remove(QChar(0xFFE5));
    cleaned.remove(QChar(0x00A5));
    cleaned.remove(u',');
    cleaned = TextRules::trimmed(cleaned);
    // "5." and ".5" pass, while "." and empty text do not. The pattern is anchored at both ends,
    // so trailing text such as a unit rejects the whole amount.
    static const QRegularExpression pattern(
        QStringLiteral("\\A[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?\\z"));
    if (!pattern.match(cleaned).hasMatch())
        return std::nullopt;
    // The sign is judged on the part before the exponent: "1e-5" is not negative, and "-0.00" goes
    // on to the conversion. "-1e-400" is refused here, whatever the decimal type would make of so
    // small a number.
    const QStringList parts = cleaned.split(QRegularExpression(QStringLiteral("[eE]")), Qt::SkipEmptyParts);
    const QString mantissa = parts.value(0);
    static const QRegularExpression nonZeroDigit(QStringLiteral("[1-9]"));
    if (mantissa.startsWith(u'-') && mantissa.contains(nonZeroDigit))
        return std::nullopt;
    const auto value = Decimal::fromText(cleaned);
    if (!value || value->isNegative())
        return std::nullopt;
    return value;
}

Decimal PickBlacklistAmountPolicy::totalOf(const std::optional<QString> &orderAmounts)
{
    return Decimal::fromText(orderAmounts.value_or(QStringLiteral("0"))).value_or(Decimal());
}

int PickBlacklistAmountPolicy::compare(const Decimal &a, const Decimal &b)
{
    // Zero gets sign 0 whatever its own sign flag says, so a negative zero equals a plain one.
    const int signA = a.isZero() ? 0 : (a.isNegative() ? -1 : 1);
    const int signB = b.isZero() ? 0 : (b.isNegative() ? -1 : 1);
    if (signA != signB)
        return signA < signB ? -1 : 1;
    if (signA == 0)
        return 0;
    // The digit comparison below relies on toString() giving plain notation, without an exponent
    // or extra leading zeros.
    auto magnitude = [](const Decimal &d) {
        QString text = d.toString();
        if (text.startsWith(u'-'))
            text.remove(0, 1);
        const qsizetype point = text.indexOf(u'.');
        return point < 0 ? std::pair{text, QString()} : std::pair{text.left(point), text.mid(point + 1)};
    };
    auto [intA, fracA] = magnitude(a);
    auto [intB, fracB] = magnitude(b);
    int result = 0;
    // More integer digits mean a larger magnitude, so 100 beats 99 although its text sorts lower.
    if (intA.size() != intB.size()) {
        result = intA.size() < intB.size() ? -1 : 1;
    } else {
        // Padding the fractions to one width makes text order match numeric order: 12.5 and 12.45
        // compare as "1250" and "1245".
        const qsizetype width = std::max(fracA.size(), fracB.size());
        const QString left = intA + fracA.leftJustified(width, u'0');
        const QString right = intB + fracB.leftJustified(width, u'0');
        result = left < right ? -1 : (left == right ? 0 : 1);
    }
    // Below zero the larger magnitude is the smaller number, so -3 comes before -2.
    return signA < 0 ? -result : result;
}

const QList<double> &PickTableLayout::baseDataWidths()
{
    static const QList<double> widths{42, 150, 72, 142, 58, 78, 150, 126, 126};
    return widths;
}

const QList<double> &PickTableLayout::dataWeights()
{
    // One weight per base width, in the same order; both lists are indexed together and must keep
    // equal lengths. The first column has weight 0 and never takes a share of spare width.
    static const QList<double> weights{0, 2.2, 0.8, 1.3, 0.65, 0.75, 1.4, 1.25, 1.25};
    return weights;
}

namespace {
// A column's base width, widened to what its header needs.
double baseWidth(qsizetype column, const QList<double> &minimums)
{
    // A missing or non-finite minimum counts as 0, and the cap of 1000 keeps one header from
    // stretching the table without bound.
    const double minimum = column < minimums.size() && std::isfinite(minimums.at(column)) ? minimums.at(column) : 0.0;
    return std::max(PickTableLayout::baseDataWidths().at(column), std::min(minimum, 1000.0));
}
} // namespace

double PickTableLayout::minimumTableWidth(const QList<double> &minimums)
{
    double base = 0;
    for (qsizetype i = 0; i < baseDataWidths().size(); ++i)
        base += baseWidth(i, minimums);
    return base + gapsWidth;
}

QList<double> PickTableLayout::dataColumnWidths(double totalWidth, const QList<double> &minimums)
{
    double base = 0;
    double weights = 0;
    for (qsizetype i = 0; i < baseDataWidths().size(); ++i)
        base += baseWidth(i, minimums);
    for (double weight : dataWeights())
        weights += weight;
    // A table narrower than its base leaves no extra, so columns never shrink. At 1120 without
    // minimums the extra is 96 and the weights sum to 9.6, so the second column gets 150 + 2.2 *
    // 10 = 172.
    const double extra = std::isfinite(totalWidth) ? std::max(0.0, totalWidth - base - gapsWidth) : 0.0;
    QList<double> widths;
    widths.reserve(baseDataWidths().size());
    for (qsizetype i = 0; i < baseDataWidths().size(); ++i)
        widths.append(baseWidth(i, minimums) + dataWeights().at(i) * extra / weights);
    return widths;
}

PickTableLayout::Geometry PickTableLayout::geometry(double width, double height, const QList<double> &minimums,
                                                   double buttonNeed)
{
    Geometry g;
    const double buttonMost = std::max(maxButtonWidth, std::isfinite(buttonNeed) ? buttonNeed : 0.0);
    // The 22 added here is taken off again for the button width below, so change both together. A
    // need of 140 gives a column of 162; without a need it stays 148.
    const double column = std::max(actionColumnWidth, buttonMost + 14 + 8);
    g.actionWidth = std::min(std::max(width, 0.0), column);
    g.viewportWidth = std::max(0.0, width - column);
    g.bodyHeight = std::max(0.0, height - headerHeight);
    // The table fills a wide viewport and keeps its minimum in a narrow one, where it scrolls.
    g.tableWidth = std::max(minimumTableWidth(minimums), g.viewportWidth);
    g.buttonWidth = std::min(std::max(g.actionWidth - 14 - 8, 0.0), buttonMost);
    // An excess of up to one unit, such as a rounding remainder, does not bring up the indicator.
    g.showsHorizontalIndicator = g.tableWidth > g.viewportWidth + 1;
    return g;
}

QString PickRules::tabName(BatchTab tab)
{
    return tab == BatchTab::current ? QStringLiteral("current") : QStringLiteral("history");
}

QString PickRules::batchRequestKey(BatchTab tab, const QString &liveType, qint64 historyPageIndex,
                                   qint64 historyPageSize)
{
    return QStringList{tabName(tab), liveType, QString::number(historyPageIndex), QString::number(historyPageSize)}
        .join(u'|');
}

QString PickRules::rowsRequestKey(const QString &batchKey, const std::optional<QString> &batchId, qint64 pageIndex,
                                  qint64 pageSize, const QString &searchKey)
{
    // An absent batch id and an empty one give the same key.
    return QStringList{batchKey, batchId.value_or(QString()), QString::number(pageIndex), QString::number(pageSize),
                       searchKey}
        .join(u'|');
}

qint64 PickRules::totalPages(qint64 total, qint64 pageSize)
{
    if (pageSize <= 0 || total <= 0)
        return 1;
    // Integer ceiling: the same as the floating-point one for every count a page can reach.
    return std::max<qint64>(1, total / pageSize + (total % pageSize != 0 ? 1 : 0));
}

QString PickRules::exportFilename(const SortBatchItem &batch, const QDateTime &localNow)
{
    QString name = TextRules::trimmed(batch.batchName.value_or(QString()));
    if (name.isEmpty())
        name = L10n::tr(kUnnamedBatch); // the file is named in the merchant's language
    // Runs after the fallback name is chosen, so a translated name is cleaned as well; "A/B"
    // becomes "A-B".
    for (const QChar c : {u'/', u':', u'\\', u'?', u'%', u'*', u'|', u'"', u'<', u'>'})
        name.replace(c, u'-');
    return kExportPrefix + name + u'-' + localNow.toString(kExportStamp) + kExportExtension;
}

qint64 PickRules::batchRowNumber(BatchTab tab, qint64 historyPageIndex, qint64 historyPageSize, qint64 position)
{
    if (tab == BatchTab::current)
        return position + 1;
    // Numbers run on across history pages: page 3 of size 10 at position 4 gives 2 * 10 + 5 = 25.
    return saturatingAdd(saturatingMul(historyPageIndex - 1, historyPageSize), position + 1);
}

void PickRules::sortLatestFirst(QList<SortBatchItem> &batches)
{
    // Times are compared as text, so the order is by time only while they share a format that
    // sorts that way. A batch without a time counts as empty text and goes last.
    std::stable_sort(batches.begin(), batches.end(), [](const SortBatchItem &a, const SortBatchItem &b) {
        return a.createdTime.value_or(QString()) > b.createdTime.value_or(QString());
    });
}

qint64 PickRules::reportedPageCount(const PageCounters &page)
{
    // The first counter present wins, even when it is 0 or a later one is larger; 0 is also the
    // answer when none is present.
    if (page.pages)
        return *page.pages;
    if (page.totalPages)
        return *page.totalPages;
    if (page.pageTotal)
        return *page.pageTotal;
    if (page.pageCount)
        return *page.pageCount;
    return 0;
}
