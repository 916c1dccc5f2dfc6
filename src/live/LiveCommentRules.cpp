/*
 * Decides whether a comment's text is something to print, and as what text. The constructor
 * prepares the configured groups once; each group is either a keyword rule or a format, a list of
 * segments that consume the comment from left to right. matchedAmount() tries the mappings, then
 * the groups, then a plain number, and the candidate check combines it with the keyword check and,
 * in bid mode, uses bidValue() instead. Formats, mappings and amounts are compared on the
 * TextRules::asRead() form of the text, while keyword rules get it as written.
 */
#include "LiveCommentRules.h"

#include "models/TextRules.h"

#include <QRegularExpression>
#include <algorithm>

// Anchored at the start only, so it takes the leading number and leaves the rest: 12.5 from
// 12.5kg, and 5 from a 5 with a bare dot, which stays behind.
const QString LiveCommentRules::numberTokenPattern = QStringLiteral("^-?(?:\\d+(?:\\.\\d+)?|\\.\\d+)");
// The sign belongs to each number, so -5--1 reads as -5 to -1.
const QString LiveCommentRules::rangeValuePattern =
    QStringLiteral("^\\s*(-?\\d+(?:\\.\\d+)?)\\s*(?:~|～|-|—|–)\\s*(-?\\d+(?:\\.\\d+)?)\\s*$");
const QString LiveCommentRules::plainAmountPattern = QStringLiteral("^-?(?:\\d+(?:\\.\\d*)?|\\.\\d+)$");
// Unlike a plain amount, a bid must end in a digit: .5 passes in both, a 5 with a bare dot after
// it only as a plain amount.
const QString LiveCommentRules::bidNumberPattern = QStringLiteral("^-?\\d*\\.?\\d+$");

namespace {
const QString kText = QStringLiteral("TEXT");
const QString kNumber = QStringLiteral("NUMBER");
const QString kSymbol = QStringLiteral("SYMBOL");
const QString kContains = QStringLiteral("CONTAINS");
const QString kBlock = QStringLiteral("BLOCK");

// \d and \s take their Unicode meaning, as in ICU patterns. Compiled once; matching is thread-safe.
QRegularExpression unicodeRegex(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

const QRegularExpression &numberTokenRegex()
{
    static const QRegularExpression regex = unicodeRegex(LiveCommentRules::numberTokenPattern);
    return regex;
}

const QRegularExpression &rangeValueRegex()
{
    static const QRegularExpression regex = unicodeRegex(LiveCommentRules::rangeValuePattern);
    return regex;
}

const QRegularExpression &plainAmountRegex()
{
    static const QRegularExpression regex = unicodeRegex(LiveCommentRules::plainAmountPattern);
    return regex;
}

const QRegularExpression &bidNumberRegex()
{
    static const QRegularExpression regex = unicodeRegex(LiveCommentRules::bidNumberPattern);
    return regex;
}

CommentKeywordRule keywordPairs(const QList<TemplateRuleItem> &group)
{
    CommentKeywordRule pairs;
    pairs.reserve(group.size());
    for (const TemplateRuleItem &item : group)
        pairs.append({item.templateElement.value_or(QString()), item.elementValue.value_or(QString())});
    return pairs;
}

bool isKeywordGroup(const QList<TemplateRuleItem> &group)
{
    // One CONTAINS or BLOCK item, in any letter case, makes the whole group a keyword group;
    // prepare() then builds no segments.
    return std::any_of(group.begin(), group.end(), [](const TemplateRuleItem &item) {
        const QString kind = item.templateElement.value_or(QString()).toUpper();
        return kind == kContains || kind == kBlock;
    });
}

// The length of the prefix of `rest` that is canonically equivalent to `prefix`, when it is one.
std::optional<qsizetype> canonicalPrefix(QStringView rest, QStringView prefix)
{
    // The length is measured in rest, not in prefix, as equivalent text can take a different
    // number of code units: é is one unit, or two when written as e with a combining accent.
    if (rest.startsWith(prefix))
        return TextRules::graphemePrefixLength(rest, TextRules::graphemeCount(prefix));
    const QString restForm = TextRules::canonical(rest);
    const QString prefixForm = TextRules::canonical(prefix);
    if (!restForm.startsWith(prefixForm))
        return std::nullopt;
    return TextRules::graphemePrefixLength(rest, TextRules::graphemeCount(prefix));
}

// A code unit that has no case, no canonical decomposition and never composes with a neighbour.
bool isPlain(char16_t unit) { return unit < 0x80 || (unit >= 0x4E00 && unit <= 0x9FFF); }

// True when `rest` certainly does not begin with `prefix` ignoring case, even under canonical
// equivalence: both start with plain characters that are not followed by anything they could
// compose with, and the first ones differ.
bool surelyDiffers(QStringView rest, QStringView prefix)
{
    if (rest.isEmpty() || prefix.isEmpty())
        return false;
    const auto plainHead = [](QStringView text) {
        return isPlain(text[0].unicode()) && (text.size() < 2 || isPlain(text[1].unicode()));
    };
    // False means undecided, not equal; the caller then does the full comparison. 红5 against 蓝
    // differs at once, while an e before a combining accent is left undecided.
    if (!plainHead(rest) || !plainHead(prefix))
        return false;
    const auto fold = [](char16_t unit) -> char16_t {
        return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit;
    };
    return fold(rest[0].unicode()) != fold(prefix[0].unicode());
}

QString numberToken(QStringView rest)
{
    const auto match = numberTokenRegex().match(rest);
    // The token is an exact slice of rest, so callers may skip token.size() units. Empty means
    // that no number stands at the start.
    return match.hasMatch() ? match.captured(0) : QString();
}
} // namespace

LiveCommentRules::Group LiveCommentRules::Group::prepare(const QList<TemplateRuleItem> &items)
{
    Group group;
    group.empty = items.isEmpty();
    if (isKeywordGroup(items)) {
        group.keyword = true;
        group.keywordRule = PreparedCommentKeywordRule(keywordPairs(items));
        return group;
    }
    for (const TemplateRuleItem &item : items) {
        Segment segment;
        const QString kind = item.templateElement.value_or(QString());
        // Read as the comments are: a value holding an emoji selector or a keycap still matches.
        segment.value = TextRules::asRead(item.elementValue.value_or(QString()));
        // Compared exactly, while the keyword kinds ignore letter case; an unlisted kind leaves
        // the segment's default kind.
        if (kind == kText) {
            segment.kind = Segment::Kind::text;
        } else if (kind == kNumber) {
            const QString mode = item.numberType.value_or(QString());
            if (mode == u"multiple") {
                segment.kind = Segment::Kind::numberMultiple;
                segment.candidates = splitMultipleCandidates(segment.value);
                // Longest first, because matches() takes the first candidate that fits and never
                // goes back: with 1 before 12, the comment 12 would leave a 2 behind and fail.
                std::stable_sort(segment.candidates.begin(), segment.candidates.end(),
                                 [](const QString &a, const QString &b) {
                                     return TextRules::graphemeCount(a) > TextRules::graphemeCount(b);
                                 });
            } else if (mode == u"range") {
                segment.kind = Segment::Kind::numberRange;
                const auto match = rangeValueRegex().match(segment.value);
                if (match.hasMatch()) {
                    const auto low = TextRules::finiteNumber(match.captured(1));
                    const auto high = TextRules::finiteNumber(match.captured(2));
                    // A reversed range such as 10-1 stays unset, like one that cannot be read, and
                    // matches() then refuses the segment.
                    if (low && high && *low <= *high)
                        segment.range = std::pair{*low, *high};
                }
            } else if (mode == u"fixed") {
                segment.kind = Segment::Kind::numberFixed;
            } else {
                // Also the case for a missing or unknown mode: any number fits.
                segment.kind = Segment::Kind::numberRandom;
            }
        } else if (kind == kSymbol) {
            segment.kind = Segment::Kind::symbol;
            segment.maxLength = item.maxLength;
        }
        group.segments.append(segment);
    }
    return group;
}

bool LiveCommentRules::Group::matches(const QString &content) const
{
    // The temporary read text lives until the inner call returns, so the view on it stays valid.
    // Keyword and empty groups do not use it and are spared the conversion.
    return matches(content, keyword || empty ? QString() : TextRules::asRead(content));
}

bool LiveCommentRules::Group::matches(const QString &content, QStringView read) const
{
    if (empty)
        return content.isEmpty();
    if (keyword)
        return keywordRule.matches(content);
    // The format is matched on the text the merchant sees: a zero-width space between two digits
    // or a keycap must not make another number of it than the list shows.
    QStringView rest(read);
    QString lowered;
    for (const Segment &segment : segments) {
        // Every segment needs at least one character left, even one that would take none. A fixed
        // 5 followed by a symbol segment therefore refuses the comment 5.
        if (rest.isEmpty())
            return false;
        switch (segment.kind) {
        case Segment::Kind::text: {
            if (segment.value.isEmpty())
                break;
            if (surelyDiffers(rest, segment.value))
                return false;
            lowered = TextRules::lower(rest);
            const QString value = TextRules::lower(segment.value);
            if (!TextRules::canonical(lowered).startsWith(TextRules::canonical(value)))
                return false;
            // Cut from the original text by graphemes, since lowering and normalising may change
            // the number of code units.
            rest = rest.mid(TextRules::graphemePrefixLength(rest, TextRules::graphemeCount(segment.value)));
            break;
        }
        case Segment::Kind::numberMultiple: {
            bool taken = false;
            for (const QString &candidate : segment.candidates) {
                if (const auto length = canonicalPrefix(rest, candidate)) {
                    rest = rest.mid(*length);
                    taken = true;
                    break;
                }
            }
            if (!taken)
                return false;
            break;
        }
        case Segment::Kind::numberRange: {
            if (!segment.range)
                return false;
            const QString token = numberToken(rest);
            if (token.isEmpty())
                return false;
            const auto number = TextRules::finiteNumber(token);
            // Both ends belong to the range. The token is the full number, so with 1 to 10 the
            // comment 100 fails rather than matching its 10.
            if (!number || *number < segment.range->first || *number > segment.range->second)
                return false;
            rest = rest.mid(token.size());
            break;
        }
        case Segment::Kind::numberFixed: {
            const QString token = numberToken(rest);
            if (token.isEmpty())
                return false;
            const QString expected = TextRules::trimmed(segment.value);
            const auto tokenNumber = TextRules::finiteNumber(token);
            const auto expectedNumber = TextRules::finiteNumber(expected);
            // Compared as numbers when both can be read, so 5.0 meets a fixed 5; otherwise the
            // texts must be equal.
            if (!expected.isEmpty() && tokenNumber && expectedNumber) {
                if (*tokenNumber != *expectedNumber)
                    return false;
            } else if (!TextRules::equal(token, expected)) {
                return false;
            }
            rest = rest.mid(token.size());
            break;
        }
        case Segment::Kind::numberRandom: {
            const QString token = numberToken(rest);
            if (token.isEmpty())
                return false;
            rest = rest.mid(token.size());
            break;
        }
        case Segment::Kind::symbol: {
            const qint64 n = segment.maxLength.value_or(0);
            // A missing or zero length takes all that is left, digits included; with another
            // segment behind it the group cannot match, since nothing remains.
            if (n == 0) {
                rest = {};
                break;
            }
            // A negative count names no characters: the segment cannot match.
            if (n < 0)
                return false;
            const QList<qsizetype> ends = TextRules::graphemeEnds(rest);
            // Despite its name, maxLength is an exact count of graphemes. This check also keeps
            // ends[n - 1] in range.
            if (ends.size() < n)
                return false;
            const QStringView head = rest.left(ends[n - 1]);
            // With a length of 2, ab12 gives up ab and leaves 12, while a12 fails because its head
            // a1 holds a digit.
            if (TextRules::hasDecimalDigit(head))
                return false;
            rest = rest.mid(head.size());
            break;
        }
        case Segment::Kind::skipped:
            break;
        }
    }
    // Text left over refuses the group: 红 followed by a fixed 5 matches 红5, but not 红5 with a word
    // after it.
    return rest.isEmpty();
}

LiveCommentRules::LiveCommentRules(QList<QList<TemplateRuleItem>> configRuleList, QList<CommentMappingRule> mappingRules)
    : m_configRuleList(std::move(configRuleList)), m_mappingRules(std::move(mappingRules))
{
    // Parallel to m_mappingRules by index, which matchedAmount() relies on. The members are read
    // here because the parameters have been moved from.
    for (const CommentMappingRule &rule : m_mappingRules)
        m_mappingTexts.append(TextRules::asRead(rule.text));
    QList<CommentKeywordRule> pairs;
    for (const auto &group : m_configRuleList) {
        m_groups.append(Group::prepare(group));
        // Format groups are included too, so blockedKeyword() is built from every configured
        // group.
        pairs.append(keywordPairs(group));
    }
    m_keywords = PreparedCommentKeywordRules(pairs);
}

bool LiveCommentRules::matchRuleGroup(const QList<TemplateRuleItem> &group, const QString &content)
{
    // Prepares the group anew on each call; matchedAmount() uses the groups the constructor
    // prepared.
    return Group::prepare(group).matches(content);
}

QStringList LiveCommentRules::splitMultipleCandidates(const QString &value)
{
    QStringList result;
    for (const QString &piece : TextRules::numberPieces(value)) {
        const QString trimmed = TextRules::trimmed(piece);
        // An empty candidate would fit every comment without taking anything from it.
        if (!trimmed.isEmpty())
            result.append(trimmed);
    }
    return result;
}

std::optional<LiveCommentRules::Amount> LiveCommentRules::matchedAmount(const QString &content) const
{
    // Both sides as the merchant reads them: 红 with a zero-width space after it is listed 红
    // and is the mapping's 红.
    const QString read = TextRules::asRead(content);
    const QString shown = TextRules::trimmed(read);
    for (qsizetype i = 0; i < m_mappingRules.size(); ++i) {
        // The first equal mapping wins and prints the rule's own text: 红 with the value 10 gives
        // 红-10.
        if (TextRules::equal(m_mappingTexts.at(i), shown))
            return Amount{m_mappingRules.at(i).text + u'-' + m_mappingRules.at(i).value, AmountRule::mapping};
    }
    if (!m_groups.isEmpty()) {
        // The comment prints as written, its keycaps as the list shows them (a digit; the label
        // face has no keycap): the label draws its emoji, and what draws nothing on the list
        // draws nothing on the label either.
        for (const Group &group : m_groups) {
            if (group.matches(content, read))
                return Amount{TextRules::keycapsAsCharacters(content), AmountRule::format};
        }
        // Once a group is configured, plain amounts no longer print by themselves: a comment of 12
        // needs a mapping or a group that accepts it.
        return std::nullopt;
    }
    // A plain amount is only its number, as the list shows it.
    if (plainAmountRegex().match(shown).hasMatch())
        return Amount{shown, AmountRule::plainAmount};
    return std::nullopt;
}

std::optional<QString> LiveCommentRules::printableAmount(const QString &content) const
{
    if (auto amount = matchedAmount(content))
        return std::move(amount->text);
    return std::nullopt;
}

std::optional<QString> LiveCommentRules::blockedKeyword(const QString &content) const
{
    return m_keywords.blockedKeyword(content);
}

std::optional<double> LiveCommentRules::bidValue(const QString &content)
{
    // Mappings and formats play no part in a bid: 88 is worth 88, and 88 with a unit behind it is
    // no bid.
    const QString trimmed = TextRules::trimmed(TextRules::asRead(content));
    if (!bidNumberRegex().match(trimmed).hasMatch())
        return std::nullopt;
    return TextRules::finiteNumber(trimmed);
}

bool LiveCommentRules::isPrintableAutoCandidate(const LiveComment &comment, bool bidModeEnabled) const
{
    // Blocking comes first and holds in both modes. In bid mode, text that only a mapping or a
    // format accepts is no candidate.
    if (blockedKeyword(comment.content))
        return false;
    if (bidModeEnabled)
        return bidValue(comment.content).has_value();
    return printableAmount(comment.content).has_value();
}
