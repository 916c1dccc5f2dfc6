/*
 * Turns a comment's text into the content to print and into a key for comparing nine-grid
 * contents, and converts the print modes to and from their stored strings. Number and formula
 * modes run matches() over the text as TextRules::asRead gives it and take the first hit, which
 * calculateFormula() may then evaluate. The nine-grid key splits such text into parts, sorts them
 * with an ICU collator and joins them. Compiled patterns and the collator are kept per thread, so
 * no locking is needed.
 */
#include "LivePrintModeLogic.h"

#include "models/TextRules.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <memory>

#include <unicode/ucol.h>

namespace {
const QString kOriginal = QStringLiteral("original");
const QString kSingle = QStringLiteral("single");
const QString kFormula = QStringLiteral("formula");
const QString kExtract = QStringLiteral("extract");
const QString kMultiply = QStringLiteral("multiply");

// A plain decimal in ASCII: digits with at most one point, at least one digit ("3." and ".5" read).
std::optional<double> decimalFactor(QStringView text)
{
    bool digit = false;
    bool point = false;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            digit = true;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digit)
        return std::nullopt;
    // The loop let only ASCII digits and a point through, so the Latin-1 conversion loses nothing.
    return text.toString().toLatin1().toDouble();
}

struct CollatorCloser {
    void operator()(UCollator *collator) const { ucol_close(collator); }
};

UCollator *nineGridCollator()
{
    // Opened once per thread and closed when the thread ends. A failed opening is remembered as
    // null, so that thread keeps to the plain comparison in nineGridPartLess().
    thread_local const std::unique_ptr<UCollator, CollatorCloser> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // ICU writes locale names with underscores: "zh-Hans-CN" becomes "zh_Hans_CN".
        UCollator *opened = ucol_open(LivePrintModeLogic::nineGridLocale.toLatin1().replace('-', '_').constData(),
                                      &status);
        if (U_FAILURE(status)) {
            ucol_close(opened);
            return std::unique_ptr<UCollator, CollatorCloser>();
        }
        // Primary strength ignores case and accents; digit runs compare by value.
        ucol_setStrength(opened, UCOL_PRIMARY);
        ucol_setAttribute(opened, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        return std::unique_ptr<UCollator, CollatorCloser>(opened);
    }();
    return collator.get();
}
} // namespace

namespace LivePrintModes {
QString toString(LivePrintMode mode)
{
    return mode == LivePrintMode::Automatic ? QStringLiteral("auto") : QStringLiteral("manual");
}

LivePrintMode fromString(QStringView stored)
{
    // Anything but exactly "auto", even an empty or damaged value, reads as manual, so an
    // unreadable setting does not turn on automatic printing.
    return stored == u"auto" ? LivePrintMode::Automatic : LivePrintMode::Manual;
}
} // namespace LivePrintModes

namespace LiveManualPrintContentModes {
const QList<LiveManualPrintContentMode> &allCases()
{
    static const QList<LiveManualPrintContentMode> cases{LiveManualPrintContentMode::original,
                                                         LiveManualPrintContentMode::single,
                                                         LiveManualPrintContentMode::formula};
    return cases;
}

QString toString(LiveManualPrintContentMode mode)
{
    switch (mode) {
    case LiveManualPrintContentMode::original:
        return kOriginal;
    case LiveManualPrintContentMode::single:
        return kSingle;
    case LiveManualPrintContentMode::formula:
        return kFormula;
    }
    // Reached only by a value outside the enum; it falls back to single, as normalized() does.
    return kSingle;
}

LiveManualPrintContentMode normalized(const std::optional<QString> &stored)
{
    const QString text = TextRules::trimmed(stored.value_or(QString()));
    if (text == kOriginal)
        return LiveManualPrintContentMode::original;
    // "multiply" is also read as formula, but toString() writes "formula", so the stored word
    // changes at the next save. A missing or unrecognised value becomes single.
    if (text == kFormula || text == kMultiply)
        return LiveManualPrintContentMode::formula;
    return LiveManualPrintContentMode::single;
}
} // namespace LiveManualPrintContentModes

namespace LivePrintModeLogic {
const QString nineGridLocale = QStringLiteral("zh-Hans-CN");
// A sign is not part of the number: "-5" gives "5". In "1.2.3" the first match is "1.2".
const QString numberPattern = QStringLiteral("\\d+(?:\\.\\d*)?|\\.\\d+");
// Needs at least one operator and allows no spaces, so neither "12" nor "3 + 4" is a formula.
const QString formulaPattern = QStringLiteral("(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[+*xX](?:\\d+(?:\\.\\d*)?|\\.\\d+))+");
// The order of the alternatives matters: numbers are tried first, so "12A" splits into "12" and
// "A"; the final dot makes each other character a part of its own.
const QString nineGridPartPattern = QStringLiteral("\\d+(?:\\.\\d+)?|\\.\\d+|.");

QStringList matches(const QString &pattern, const QString &text)
{
    // Each pattern is compiled once per thread and never dropped, which suits a small fixed set of
    // patterns, not patterns built from user text.
    thread_local QHash<QString, QRegularExpression> cache;
    auto found = cache.find(pattern);
    if (found == cache.end()) {
        // "." stops at every line break, as in ICU; \d is any Unicode decimal digit.
        found = cache.insert(pattern, QRegularExpression(QStringLiteral("(*ANY)") + pattern,
                                                         QRegularExpression::UseUnicodePropertiesOption));
    }
    QStringList result;
    if (!found->isValid())
        return result;
    auto it = found->globalMatch(text);
    while (it.hasNext())
        result.append(it.next().captured(0));
    return result;
}

std::optional<QString> calculateFormula(const QString &formula)
{
    QString text = formula;
    text.replace(u'x', u'*');
    text.replace(u'X', u'*');
    double sum = 0;
    // Splitting at plus signs before multiplication signs gives the usual precedence: "2+3x4"
    // becomes "2" and "3*4", which makes 14. An empty term or factor, as in "1++2", yields no
    // result.
    for (const QString &term : text.split(u'+')) {
        if (term.isEmpty())
            return std::nullopt;
        double product = 1;
        for (const QString &factor : term.split(u'*')) {
            const auto value = decimalFactor(factor);
            if (!value)
                return std::nullopt;
            product *= *value;
        }
        sum += product;
    }
    // Very long factors can overflow to infinity, which must not reach a label.
    if (!std::isfinite(sum))
        return std::nullopt;
    if (sum == std::round(sum))
        return QString::asprintf("%.0f", sum);
    // Rounds to six decimals, then strips zeros before the point: 0.1+0.2 goes from "0.300000" to
    // "0.3", and 2.0000001 from "2.000000" through "2." to "2". In the reverse order the bare
    // point would remain.
    QString result = QString::asprintf("%.6f", sum);
    static const QRegularExpression zeros(QStringLiteral("0+$"));
    static const QRegularExpression point(QStringLiteral("\\.$"));
    result.remove(zeros);
    result.remove(point);
    return result;
}

std::optional<QString> resolveManualContent(const QString &text, LiveManualPrintContentMode mode, bool showFormulaResult)
{
    switch (mode) {
    // The text as written, its keycaps as the list shows them: the label face has no keycap.
    case LiveManualPrintContentMode::original:
        return TextRules::keycapsAsCharacters(text);
    // Numbers and formulas are taken from the text as the list shows it: "1<ZWSP>2" is 12, and a
    // keycap is its digit.
    case LiveManualPrintContentMode::single: {
        const QStringList found = matches(numberPattern, TextRules::asRead(text));
        if (found.isEmpty())
            return std::nullopt;
        // The first number wins: "2件35元" prints "2".
        return found.first();
    }
    case LiveManualPrintContentMode::formula: {
        const QStringList found = matches(formulaPattern, TextRules::asRead(text));
        if (found.isEmpty())
            return std::nullopt;
        if (showFormulaResult) {
            // The formula keeps its own signs, as in "3x4=12". If it cannot be calculated, it is
            // printed without a result.
            if (const auto result = calculateFormula(found.first()))
                return found.first() + u'=' + *result;
        }
        return found.first();
    }
    }
    return std::nullopt;
}

bool nineGridPartLess(const QString &a, const QString &b)
{
    if (UCollator *collator = nineGridCollator()) {
        return ucol_strcoll(collator, reinterpret_cast<const UChar *>(a.utf16()), int32_t(a.size()),
                            reinterpret_cast<const UChar *>(b.utf16()), int32_t(b.size()))
            == UCOL_LESS;
    }
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

QString normalizeNineGridKey(const QString &text)
{
    // Parts as the merchant reads them: a zero-width space is no part, a keycap is its digit.
    const QString trimmed = TextRules::trimmed(TextRules::asRead(text));
    if (trimmed.isEmpty())
        return QString();
    QStringList parts = matches(nineGridPartPattern, trimmed);
    if (parts.size() <= 1)
        return trimmed;
    // Sorting makes the key independent of the written order: "12A3" and "3A12" both give the
    // parts 3, 12, A. Stability keeps parts the collator treats as equal, such as "a" and "A", in
    // their written order.
    std::stable_sort(parts.begin(), parts.end(), nineGridPartLess);
    return parts.join(QChar(nineGridSeparator));
}
} // namespace LivePrintModeLogic

