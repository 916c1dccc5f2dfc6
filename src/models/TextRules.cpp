/*
 * Compares, cuts, cleans and parses text by what a reader sees rather than by raw code units.
 * Character work rests on graphemeEnds(), which takes its cuts from ICU through boundaries() and
 * falls back to Qt's finder when that yields nothing. The ICU iterators are kept per thread and
 * reused, so the only state shared between calls never crosses threads. Offsets and lengths are in
 * UTF-16 units, while the scalar and grapheme counts are not. The number and range readers answer
 * nullopt for text that does not fit their form.
 */
#include "TextRules.h"

#include "core/FlexibleValues.h"
#include "platform/TextInk.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace TextRules {

QString trimmed(QStringView text) { return trimmedUnicode(text); }

QString lower(QStringView text) { return text.toString().toLower(); }

QString canonical(QStringView text) { return text.toString().normalized(QString::NormalizationForm_C); }

// Identical code units settle it without normalizing. Otherwise a composed é (U+00E9) equals e
// followed by U+0301.
bool equal(QStringView a, QStringView b) { return a == b || canonical(a) == canonical(b); }

bool contains(QStringView haystack, QStringView needle)
{
    // Both sides are composed first, so a plain "e" is not found inside e + U+0301, which has
    // become a single é. An empty needle is found in any text.
    return canonical(haystack).contains(canonical(needle));
}

qsizetype scalarCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair counts once; a lone surrogate still counts as one.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

namespace {
struct BreakIteratorCloser {
    void operator()(UBreakIterator *iterator) const { ubrk_close(iterator); }
};

// Opening an ICU iterator loads its rules and dictionaries; one per thread, unit and language is
// opened once and given each new text. One that could not be opened is not tried again.
UBreakIterator *breakIterator(TextUnit unit, const char *language)
{
    struct Opened {
        TextUnit unit;
        std::string language;
        std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator;
    };
    // A few at most (characters, Myanmar lines): a look-up that allocates nothing.
    thread_local std::vector<Opened> opened;
    // The returned pointer stays owned by this list. It survives growth of the list, since only
    // the unique_ptr moves, not the iterator it holds. A null entry also matches here, which is
    // how a failed open is remembered.
    for (const Opened &entry : opened)
        if (entry.unit == unit && entry.language == language)
            return entry.iterator.get();
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator *iterator = ubrk_open(unit == TextUnit::line ? UBRK_LINE : UBRK_CHARACTER, language, nullptr, 0, &status);
    if (U_FAILURE(status)) {
        ubrk_close(iterator);
        iterator = nullptr;
    }
    opened.push_back({unit, language, std::unique_ptr<UBreakIterator, BreakIteratorCloser>(iterator)});
    return iterator;
}

// Qt's finder: only when ICU is unusable (no data, or a text beyond ICU's 32-bit offsets).
// It splits a flag that follows an emoji, so it is never the first choice.
void qtGraphemeEnds(QStringView text, QList<qsizetype> &ends)
{
    const QString owned = text.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, owned);
    while (finder.toNextBoundary() != -1) {
        if (finder.position() > 0)
            ends.append(finder.position());
    }
}
} // namespace

// Gives the end offset of each unit, not the leading 0: "ab" by character gives 1 and 2. An empty
// list means there was nothing to cut, whereas nullopt means ICU could not do it and the caller
// needs another way.
std::optional<QList<qsizetype>> boundaries(QStringView text, TextUnit unit, const char *language)
{
    UBreakIterator *iterator = breakIterator(unit, language);
    if (!iterator || text.size() > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // ICU reads the caller's buffer in place, and its lengths are 32-bit, hence the size check
    // above before the cast.
    ubrk_setText(iterator, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    QList<qsizetype> found;
    for (int32_t end = ubrk_next(iterator); end != UBRK_DONE; end = ubrk_next(iterator))
        found.append(end);
    // Never leave the iterator pointing at text that is about to go away.
    ubrk_setText(iterator, nullptr, 0, &status);
    return found;
}

// The ends rise strictly and the last one equals the text's length, so callers can slice from one
// end to the next without a gap or an empty piece.
QList<qsizetype> graphemeEnds(QStringView text)
{
    QList<qsizetype> ends;
    if (text.isEmpty())
        return ends;
    if (std::optional<QList<qsizetype>> found = boundaries(text, TextUnit::character))
        return *found;
    qtGraphemeEnds(text, ends);
    return ends;
}

QStringList graphemes(QStringView text)
{
    QStringList result;
    const QList<qsizetype> ends = graphemeEnds(text);
    result.reserve(ends.size());
    qsizetype start = 0;
    for (const qsizetype end : ends) {
        result.append(text.mid(start, end - start).toString());
        start = end;
    }
    return result;
}

qsizetype graphemeCount(QStringView text) { return graphemeEnds(text).size(); }

// Length in code units of the first `count` characters, for cutting without splitting one. In
// "a👍b" the ends are 1, 3 and 4, so a count of 2 gives 3; a count past the end gives the whole
// length.
qsizetype graphemePrefixLength(QStringView text, qsizetype count)
{
    if (count <= 0)
        return 0;
    const QList<qsizetype> ends = graphemeEnds(text);
    return count >= ends.size() ? text.size() : ends[count - 1];
}

bool hasDecimalDigit(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        // Matches decimal digits of every script, such as fullwidth ５, but not ½ or ², which
        // belong to other number categories.
        if (QChar::category(code) == QChar::Number_DecimalDigit)
            return true;
    }
    return false;
}

namespace {
constexpr char16_t kEmojiSelector = 0xFE0F;
constexpr char16_t kEnclosingKeycap = 0x20E3;

bool isKeycapBase(QChar c) { return (c >= u'0' && c <= u'9') || c == u'#' || c == u'*'; }

// The code point at `i` and how many code units it takes.
std::pair<UChar32, qsizetype> codePointAt(QStringView text, qsizetype i)
{
    // `i` must be inside the text. A lone surrogate comes back as itself with length 1, so loops
    // that add the length always advance.
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {UChar32(QChar::surrogateToUcs4(text[i], text[i + 1])), 2};
    return {UChar32(text[i].unicode()), 1};
}

// Most comments hold nothing to leave out and no keycap: they are read as they are, without
// cutting them into characters.
bool mayChangeWhenRead(QStringView text)
{
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, length] = codePointAt(text, i);
        // The cheap comparison comes first, so plain ASCII text never reaches the takesNoRoom()
        // look-up.
        if (c == kEnclosingKeycap || (c >= 0xAD && TextInk::takesNoRoom(char32_t(c))))
            return true;
        i += length;
    }
    return false;
}
} // namespace

// Reduces a keycap sequence to its base: 1 + U+FE0F + U+20E3 becomes "1", with or without the
// selector. A base with no keycap after it keeps its selector.
QString keycapsAsCharacters(QStringView text)
{
    if (!text.contains(QChar(kEnclosingKeycap)))
        return text.toString();
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isKeycapBase(c)) {
            qsizetype next = i + 1;
            if (next < text.size() && text[next] == QChar(kEmojiSelector))
                ++next;
            if (next < text.size() && text[next] == QChar(kEnclosingKeycap)) {
                result += c;
                // Lands on the keycap itself; the loop's own increment then steps past it.
                i = next;
                continue;
            }
        }
        result += c;
    }
    return result;
}

QString asRead(QStringView text)
{
    if (!mayChangeWhenRead(text))
        return text.toString();
    // Keycaps go before the text is cut, so that a keycap digit is handled as an ordinary digit
    // below. `all` is a view into `keyed`, which must outlive it.
    const QString keyed = keycapsAsCharacters(text);
    const QStringView all(keyed);
    QString result;
    result.reserve(keyed.size());
    qsizetype start = 0;
    for (const qsizetype end : graphemeEnds(all)) {
        const QStringView character = all.mid(start, end - start);
        start = end;
        // An emoji keeps its joiners, selectors and tags: they make its one picture, and a
        // joined family stays one character for the format's counts.
        const UChar32 base = codePointAt(character, 0).first;
        if (u_hasBinaryProperty(base, UCHAR_EXTENDED_PICTOGRAPHIC) || u_hasBinaryProperty(base, UCHAR_REGIONAL_INDICATOR)) {
            result += character;
            continue;
        }
        for (qsizetype i = 0; i < character.size();) {
            const auto [c, length] = codePointAt(character, i);
            if (!TextInk::takesNoRoom(char32_t(c)))
                result += character.mid(i, length);
            i += length;
        }
    }
    return result;
}

// Runs of separators yield no empty pieces: "1/2，，3" gives 1, 2 and 3, and text of separators
// alone gives an empty list.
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

// Surrounding space is refused here, before parsing, as in finiteNumber().
std::optional<qint64> wholeNumber(QStringView text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    return FlexibleInt::parseInteger(text);
}

// The fewest digits that read back as the same double: 40.0 gives "40" and 0.1 gives "0.1".
QString shortestNumber(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

std::optional<std::pair<QString, QString>> rangeBounds(QStringView text)
{
    // The first hyphen after a number is the separator and a second one is a sign, so "1--2" gives
    // 1 and -2. Bounds are returned as text, in the order written. With Unicode properties on, \d
    // also accepts digits of other scripts.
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
    // A bound that matched the pattern can still fail to parse as a finite number, and then the
    // whole range is refused.
    const auto high = finiteNumber(bounds->second);
    if (!low || !high)
        return std::nullopt;
    // Reversed bounds are put in order: "5~3" gives 3 and 5.
    return std::pair{std::min(*low, *high), std::max(*low, *high)};
}

} // namespace TextRules
