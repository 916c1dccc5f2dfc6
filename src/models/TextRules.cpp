#include "TextRules.h"

#include "core/FlexibleValues.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace TextRules {

QString trimmed(QStringView text) { return trimmedUnicode(text); }

QString lower(QStringView text) { return text.toString().toLower(); }

QString canonical(QStringView text) { return text.toString().normalized(QString::NormalizationForm_C); }

bool equal(QStringView a, QStringView b) { return a == b || canonical(a) == canonical(b); }

bool contains(QStringView haystack, QStringView needle)
{
    return canonical(haystack).contains(canonical(needle));
}

qsizetype scalarCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

QStringList graphemes(QStringView text)
{
    QStringList result;
    const QString owned = text.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, owned);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            result.append(owned.mid(start, end - start));
        start = end;
    }
    return result;
}

bool hasDecimalDigit(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (QChar::category(code) == QChar::Number_DecimalDigit)
            return true;
    }
    return false;
}

QStringList numberPieces(QStringView text)
{
    static const QRegularExpression separators(QStringLiteral("[/,，、 \\t\\r\\n]"));
    return text.toString().split(separators, Qt::SkipEmptyParts);
}

std::optional<double> finiteNumber(QStringView text)
{
    if (text.isEmpty() || text.front().isSpace())
        return std::nullopt;
    const auto value = FlexibleDouble::parseDouble(text);
    // parseDouble trims; a trailing space must not pass either.
    if (!value || text.back().isSpace() || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

std::optional<qint64> wholeNumber(QStringView text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    return FlexibleInt::parseInteger(text);
}

QString shortestNumber(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

std::optional<std::pair<QString, QString>> rangeBounds(QStringView text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(-?\\d+(?:\\.\\d+)?)\\s*(?:~|～|-|—|–)\\s*(-?\\d+(?:\\.\\d+)?)\\s*$"),
        QRegularExpression::UseUnicodePropertiesOption);
    const auto match = pattern.match(text.toString());
    if (!match.hasMatch())
        return std::nullopt;
    return std::pair{match.captured(1), match.captured(2)};
}

std::optional<std::pair<double, double>> numericRange(QStringView text)
{
    const auto bounds = rangeBounds(text);
    if (!bounds)
        return std::nullopt;
    const auto low = finiteNumber(bounds->first);
    const auto high = finiteNumber(bounds->second);
    if (!low || !high)
        return std::nullopt;
    return std::pair{std::min(*low, *high), std::max(*low, *high)};
}

} // namespace TextRules
