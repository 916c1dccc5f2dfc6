/*
 * Checks and normalises the rows of a comment rule while it is edited, then previews and tries out
 * the result. In CommentEditor, kind, rangeFields and lengthText turn a stored rule back into what
 * the row shows; rowError judges one row, and inlineError and validationError decide when its
 * message appears. normalized writes the form to save, which those same helpers can read again.
 * CommentSimulation builds example comments from the rules and walks a comment through them from
 * left to right, each segment consuming the text it matched.
 */
#include "CommentEditor.h"

#include "CommentKeywordRules.h"
#include "CommentSamples.h"
#include "TextRules.h"

#include "core/AppText.h"

#include <QRegularExpression>

#include <QHash>

#include <algorithm>

namespace {
// The longest text segment, shared by the row check, the stars written on saving and the preview:
// 1000 passes, 1001 is refused.
constexpr qint64 maxSymbolLength = 1000;

const QString chooseContentMessage = QStringLiteral("请选择这一段的内容");
const QString rangeNumbersMessage = QStringLiteral("区间两端只能填写数字，例如 1~20");

// The number forms the live matcher reads in a comment and in a stored range: a value it cannot
// read (an exponent, a sign "+", "5.") would save and then never match anything.
bool isFixedNumberTheMatcherReads(const QString &text)
{
    // Accepts "5", "-3", "2.5" and ".5", but not "+3", "5." or "1e3". With Unicode properties on,
    // \d also takes decimal digits of other scripts. Callers trim first, since spaces around the
    // number would fail.
    static const QRegularExpression pattern(QStringLiteral("^-?(?:\\d+(?:\\.\\d+)?|\\.\\d+)$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

bool isRangeBoundTheMatcherReads(const QString &text)
{
    // Narrower than the fixed form: a bound needs a digit before the point, so ".5" is refused
    // here while "0.5" passes.
    static const QRegularExpression pattern(QStringLiteral("^-?\\d+(?:\\.\\d+)?$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

// Shortest round-trip text that always shows a fraction ("1.0").
QString withFraction(double value)
{
    QString text = TextRules::shortestNumber(value);
    // An exponent form such as "1e+20" is left alone, and the letters n and i keep "nan" and "inf"
    // from getting a fraction.
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}
} // namespace

namespace CommentEditor {

// Folds the element and its number type into one key for the row. A number without a type counts
// as random, and a keyword or unknown element gives an empty key, so callers that treat keywords
// differently have to test the element itself.
QString kind(const CommentRule &rule)
{
    if (rule.templateElement == CommentRuleKind::number)
        return rule.numberType.isEmpty() ? CommentNumberType::random : rule.numberType;
    if (rule.templateElement == CommentRuleKind::text)
        return QStringLiteral("text");
    if (rule.templateElement == CommentRuleKind::symbol)
        return QStringLiteral("symbol");
    return {};
}

std::pair<QString, QString> rangeFields(const CommentRule &rule)
{
    const QStringList pieces = rule.elementValue.split(u'~');
    // With exactly one "~" both sides are returned as typed, so a half-filled "1~" keeps "1" and
    // an empty second field. Other texts go through numericRange, and their bounds then show a
    // fraction, as in "1.0".
    if (pieces.size() == 2)
        return {pieces[0], pieces[1]};
    if (const auto range = TextRules::numericRange(rule.elementValue))
        return {withFraction(range->first), withFraction(range->second)};
    return {};
}

QString lengthText(const CommentRule &rule)
{
    if (rule.elementValue.isEmpty())
        return {};
    for (const QChar c : rule.elementValue) {
        // A value made only of stars is the saved form, whose length stands in maxLength: "***"
        // with maxLength 3 shows "3". Anything else is still what was typed and is shown
        // unchanged, so a bad entry stays visible.
        if (c != u'*')
            return rule.elementValue;
    }
    return QString::number(rule.maxLength);
}

bool isIncomplete(const CommentRule &rule)
{
    if (rule.templateElement.isEmpty())
        return true;
    const QString k = kind(rule);
    // A random number needs no value, so it is complete as soon as it is chosen.
    if (k == CommentNumberType::random)
        return false;
    if (k == CommentNumberType::range) {
        const auto [low, high] = rangeFields(rule);
        return TextRules::trimmed(low).isEmpty() || TextRules::trimmed(high).isEmpty();
    }
    return TextRules::trimmed(rule.elementValue).isEmpty();
}

std::optional<QString> rowError(const CommentRule &rule, const std::optional<CommentRule> &previous)
{
    const QString value = TextRules::trimmed(rule.elementValue);
    if (rule.templateElement == CommentRuleKind::number) {
        // Two numbers in a row cannot be told apart: the match takes the longest run of digits, so
        // in "12" the first segment would take both and leave the second nothing.
        if (previous && previous->templateElement == CommentRuleKind::number)
            return QStringLiteral("两段数字之间需要加文字");
        const QString k = kind(rule);
        if (k == CommentNumberType::random)
            return std::nullopt;
        if (k == CommentNumberType::fixed || k == CommentNumberType::multiple) {
            const QStringList pieces = TextRules::numberPieces(value);
            // A fixed number allows exactly one piece, a multiple one or more. The form check
            // applies to the fixed type alone, because evaluateCommentRules compares the pieces of
            // a multiple as text.
            bool bad = pieces.isEmpty() || (k == CommentNumberType::fixed && pieces.size() > 1);
            for (const QString &piece : pieces)
                bad = bad || !TextRules::finiteNumber(piece) ||
                      (k == CommentNumberType::fixed && !isFixedNumberTheMatcherReads(TextRules::trimmed(piece)));
            if (bad)
                return QStringLiteral("填写指定数字，例如 1, 3, 5");
            return std::nullopt;
        }
        if (k == CommentNumberType::range) {
            const auto [lowText, highText] = rangeFields(rule);
            const auto low = TextRules::finiteNumber(TextRules::trimmed(lowText));
            const auto high = TextRules::finiteNumber(TextRules::trimmed(highText));
            // Equal bounds are refused too: "5~5" fails and "1~20" passes. Text that converts to a
            // number can still be in a form the matcher does not read, hence the separate check
            // below once the order is right.
            if (!low || !high || !(*high > *low))
                return QStringLiteral("最小值必须小于最大值");
            if (!isRangeBoundTheMatcherReads(TextRules::trimmed(lowText)) ||
                !isRangeBoundTheMatcherReads(TextRules::trimmed(highText)))
                return rangeNumbersMessage;
            return std::nullopt;
        }
        return chooseContentMessage;
    }
    if (rule.templateElement == CommentRuleKind::text) {
        if (value.isEmpty())
            return QStringLiteral("填写固定文字，例如「号」");
        // A number segment placed before a text such as "5号" would swallow its digit: on "125号" it
        // takes 125 and leaves only "号".
        if (TextRules::hasDecimalDigit(value))
            return QStringLiteral("固定文字不能包含数字");
        return std::nullopt;
    }
    if (rule.templateElement == CommentRuleKind::symbol) {
        // Reads the length through lengthText, so a typed "3" and a saved "***" are judged alike.
        const auto count = TextRules::wholeNumber(lengthText(rule));
        if (!count || *count < 1)
            return QStringLiteral("请填写大于 0 的字数");
        if (*count > maxSymbolLength)
            return QStringLiteral("字数最多 1000");
        return std::nullopt;
    }
    if (rule.templateElement == CommentRuleKind::contains || rule.templateElement == CommentRuleKind::block) {
        // The emptiness and length checks run on the word as normalized will save it, not on the
        // raw input.
        const QString word = CommentKeywordRules::keyword(rule.elementValue);
        if (word.isEmpty())
            return QStringLiteral("这个词还没填");
        if (TextRules::scalarCount(word) > CommentKeywordRules::maxWordLength)
            return QStringLiteral("每个词最多 50 个字符");
        return std::nullopt;
    }
    return chooseContentMessage;
}

std::optional<QString> inlineError(const CommentRule &rule, const std::optional<CommentRule> &previous)
{
    // Two adjacent numbers are reported even while the row is empty, since no value typed into it
    // could help. Other rows stay silent until they are filled in.
    if (rule.templateElement == CommentRuleKind::number && previous && previous->templateElement == CommentRuleKind::number)
        return rowError(rule, previous);
    if (isIncomplete(rule))
        return std::nullopt;
    return rowError(rule, previous);
}

std::optional<QString> validationError(const QList<CommentRule> &rules)
{
    if (rules.isEmpty())
        return QStringLiteral("请选择第一段的内容");
    CommentKeywordRule entries;
    for (const auto &rule : rules)
        entries.append({rule.templateElement, rule.elementValue});
    // The keyword rules look at the whole list before the single rows are checked, so their
    // message wins when both would fail.
    if (auto message = CommentKeywordRules::validationError(entries))
        return message;
    std::optional<CommentRule> previous;
    for (qsizetype i = 0; i < rules.size(); ++i) {
        if (auto message = rowError(rules[i], previous)) {
            const QString pattern = CommentRuleKind::isKeyword(rules[i].templateElement) ? QStringLiteral("第 {0} 个词：{1}")
                                                                                       : QStringLiteral("第 {0} 段：{1}");
            return AppText::fill(pattern, {QString::number(i + 1), *message});
        }
        // Only a row that passed becomes the previous one, because the first error ends the loop.
        // Positions in the message count from 1.
        previous = rules[i];
    }
    return std::nullopt;
}

bool hasDraftContent(const QList<CommentRule> &rules)
{
    for (const auto &rule : rules) {
        // A keyword row counts as content only once a word is typed. For other rows choosing the
        // kind is enough, even with an empty value.
        if (CommentRuleKind::isKeyword(rule.templateElement)) {
            if (!TextRules::trimmed(rule.elementValue).isEmpty())
                return true;
        } else if (!rule.templateElement.isEmpty()) {
            return true;
        }
    }
    return false;
}

CommentRule normalized(const CommentRule &rule)
{
    CommentRule result = rule;
    // A word is saved as the merchant sees it: what shows nothing typed or pasted into it is left out.
    result.elementValue = CommentRuleKind::isKeyword(rule.templateElement) ? CommentKeywordRules::keyword(rule.elementValue)
                                                                           : TextRules::trimmed(rule.elementValue);
    // The kind, the range fields and the length below are read from the untouched rule, as
    // result.elementValue has already been rewritten.
    const QString k = kind(rule);
    if (k == CommentNumberType::random) {
        // A random number gets this fixed text whatever its value was.
        result.elementValue = QStringLiteral("9(任意数字)");
    } else if (k == CommentNumberType::multiple) {
        // The pieces are joined with a slash, so 1, 3 and 5 are stored as "1/3/5".
        result.elementValue = TextRules::numberPieces(result.elementValue).join(u'/');
    } else if (k == CommentNumberType::range) {
        const auto [low, high] = rangeFields(rule);
        // An empty range becomes "~", which rangeFields splits into two empty fields again, so the
        // row still reads as incomplete.
        result.elementValue = TextRules::trimmed(low) + u'~' + TextRules::trimmed(high);
    } else if (k == QStringLiteral("symbol")) {
        // A typed "3" gives maxLength 3 and the value "***"; normalising that again changes
        // nothing. Text that is no whole number falls back to the present maxLength. A count
        // outside 1 to 1000 leaves the value as typed, so rowError can still refuse it.
        const qint64 count = TextRules::wholeNumber(lengthText(rule)).value_or(rule.maxLength);
        result.maxLength = count;
        // The repeat is bounded by the limit, never by the count alone.
        if (count >= 1 && count <= maxSymbolLength)
            result.elementValue = QString(qsizetype(count), u'*');
    }
    return result;
}

} // namespace CommentEditor

namespace CommentSimulation {

namespace {
// Picked with variant % 3 below, so the list must keep at least three entries.
const QStringList anyNumberSamples{QStringLiteral("9"), QStringLiteral("24"), QStringLiteral("81")};
using CommentSamples::runSamples;
using CommentSamples::filler;

// A reason that begins with a segment's description is one whole sentence per kind of
// description, so that a translation can put the description where its language wants it.
enum class Lead { stillNeeds, needs, missing };

QString ledSentence(Lead lead, const CommentRule &rule)
{
    struct Sentences {
        QString stillNeeds, needs, missing;
    };
    // Keyed by the description pattern before its arguments are filled in. A pattern changed in
    // readablePhrase has to be changed here as well.
    static const QHash<QString, Sentences> sentences{
        {QStringLiteral("固定数字 {0}"),
         {QStringLiteral("还需固定数字 {0}"), QStringLiteral("需要固定数字 {0}"), QStringLiteral("缺少固定数字 {0}")}},
        {QStringLiteral("{0} 内的数字"),
         {QStringLiteral("还需{0} 内的数字"), QStringLiteral("需要{0} 内的数字"), QStringLiteral("缺少{0} 内的数字")}},
        {QStringLiteral("指定数字"), {QStringLiteral("还需指定数字"), {}, QStringLiteral("缺少指定数字")}},
        {QStringLiteral("数字 {0}"), {QStringLiteral("还需数字 {0}"), {}, QStringLiteral("缺少数字 {0}")}},
        {QStringLiteral("任意数字"), {QStringLiteral("还需任意数字"), {}, QStringLiteral("缺少任意数字")}},
        {QStringLiteral("任意文字"), {QStringLiteral("还需任意文字"), {}, QStringLiteral("缺少任意文字")}},
        {QStringLiteral("任意 {0} 位文字"), {QStringLiteral("还需任意 {0} 位文字"), {}, QStringLiteral("缺少任意 {0} 位文字")}},
        // A missing fixed text is named by its text alone.
        {QStringLiteral("固定文字「{0}」"), {QStringLiteral("还需固定文字「{0}」"), {}, QStringLiteral("缺少「{0}」")}},
        {QStringLiteral("包含「{0}」"), {QStringLiteral("还需包含「{0}」"), {}, QStringLiteral("缺少包含「{0}」")}},
        {QStringLiteral("屏蔽「{0}」"), {QStringLiteral("还需屏蔽「{0}」"), {}, QStringLiteral("缺少屏蔽「{0}」")}},
    };
    const auto [description, arguments] = rule.readablePhrase();
    // An unknown description yields empty sentences. The assertion below catches that in debug
    // builds; where assertions are compiled out the message would come out empty.
    const Sentences found = sentences.value(description);
    const QString &pattern = lead == Lead::stillNeeds ? found.stillNeeds : lead == Lead::needs ? found.needs : found.missing;
    // Every description has its sentences; a number check only ever names a fixed or range number.
    Q_ASSERT(!pattern.isEmpty());
    return AppText::fill(pattern, arguments);
}

// Used when the comment ran out before this segment. The result carries two wordings of the same
// shortfall, what is still needed and what is missing.
Result stillNeeds(const CommentRule &rule)
{
    return {false, ledSentence(Lead::stillNeeds, rule), ledSentence(Lead::missing, rule)};
}

// Number of graphemes of `text` that `prefix` covers when `text` starts with it, else -1.
qsizetype graphemePrefix(const QStringList &text, const QStringList &prefix, bool foldCase)
{
    // An empty prefix passes this check and returns 0, which callers take as a match because only
    // a negative result means failure.
    if (prefix.size() > text.size())
        return -1;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        const QString a = foldCase ? TextRules::lower(text[i]) : text[i];
        const QString b = foldCase ? TextRules::lower(prefix[i]) : prefix[i];
        if (!TextRules::equal(a, b))
            return -1;
    }
    return prefix.size();
}

QString joinFrom(const QStringList &graphemes, qsizetype from)
{
    QString text;
    for (qsizetype i = from; i < graphemes.size(); ++i)
        text += graphemes[i];
    return text;
}
} // namespace

QString commentPreviewComponent(const CommentRule &rule, quint64 variant)
{
    // Element and number type are folded to one case here and in evaluateCommentRules, while the
    // editor functions above compare them exactly.
    const QString element = rule.templateElement.toUpper();
    if (element == CommentRuleKind::number) {
        const QString type = rule.numberType.toLower();
        if (type == CommentNumberType::fixed)
            return rule.elementValue.isEmpty() ? QStringLiteral("9") : rule.elementValue;
        if (type == CommentNumberType::multiple) {
            const QStringList pieces = TextRules::numberPieces(rule.elementValue);
            // Successive variants cycle through the pieces: with three of them, variant 4 shows
            // the second. The empty case is handled first because the remainder would otherwise
            // divide by zero.
            return pieces.isEmpty() ? QStringLiteral("9") : pieces.at(qsizetype(variant % quint64(pieces.size())));
        }
        if (type == CommentNumberType::range) {
            const auto range = TextRules::numericRange(rule.elementValue);
            const auto bounds = TextRules::rangeBounds(rule.elementValue);
            if (!range || !bounds)
                return QStringLiteral("9");
            // Even variants show the low end and odd ones the high end, so "1~20" gives 1 and then
            // 20.
            const double value = variant % 2 == 0 ? range->first : range->second;
            const QString shortest = TextRules::shortestNumber(value);
            // Beyond the digits a double holds exactly the short form is another number ("1e+20",
            // "12345678901234567000"): the example is then the bound as the merchant wrote it.
            constexpr qsizetype exactDigits = 15;
            if (!shortest.contains(u'e') && shortest.count(QRegularExpression(QStringLiteral("\\d"))) <= exactDigits)
                return shortest;
            // The written bound is found by its value, not by the variant, so it belongs to the
            // end chosen above in whichever order the two were written.
            return TextRules::finiteNumber(bounds->first) == value ? bounds->first : bounds->second;
        }
        return anyNumberSamples.at(qsizetype(variant % 3));
    }
    if (element == CommentRuleKind::symbol) {
        const QString sample = runSamples.at(qsizetype(variant % 3));
        const qint64 n = rule.maxLength;
        // Without a positive length the whole sample is shown. A longer sample is cut to n, and a
        // shorter one is padded: two characters with n 5 get three fillers. The cap at
        // maxSymbolLength keeps a huge stored length from building a huge string.
        if (n <= 0)
            return sample;
        if (sample.size() >= n)
            return sample.left(qsizetype(n));
        return sample + filler.repeated(qsizetype(std::min<qint64>(n, maxSymbolLength) - sample.size()));
    }
    return rule.elementValue;
}

QString commentPreviewExample(const QList<CommentRule> &rules, quint64 variant)
{
    QString example;
    for (const auto &rule : rules)
        example += commentPreviewComponent(rule, variant);
    return example;
}

// Each segment must match at the start of what the previous ones left, with no search ahead and no
// going back. For a number followed by "号", the comment "12号" loses "12", then "号", and passes
// because nothing remains.
Result evaluateCommentRules(const QList<CommentRule> &rules, const QString &content)
{
    if (rules.isEmpty())
        return {false, QStringLiteral("请先添加条件")};
    static const QRegularExpression leadingNumber(QStringLiteral("^-?(?:\\d+(?:\\.\\d+)?|\\.\\d+)"),
                                                  QRegularExpression::UseUnicodePropertiesOption);
    QString remainder = content;
    for (const auto &rule : rules) {
        // Running out of text fails the segment before its kind is looked at, so even a symbol
        // segment of length 0 needs something to be left.
        if (remainder.isEmpty())
            return stillNeeds(rule);
        const QString hereNeeds = AppText::fill(QStringLiteral("这里需要{0}"), {rule.readableDescription()});
        const QString element = rule.templateElement.toUpper();
        const QString type = rule.numberType.toLower();
        if (element == CommentRuleKind::text) {
            const QStringList rest = TextRules::graphemes(remainder);
            const QStringList expected = TextRules::graphemes(rule.elementValue);
            // Fixed text matches regardless of letter case; the pieces of a multiple below are
            // compared exactly.
            const qsizetype taken = graphemePrefix(rest, expected, true);
            if (taken < 0)
                return {false, hereNeeds};
            remainder = joinFrom(rest, taken);
        } else if (element == CommentRuleKind::number && type == CommentNumberType::multiple) {
            QStringList pieces = TextRules::numberPieces(rule.elementValue);
            // Longer pieces are tried first. With 1 and 12 allowed, "12号" would otherwise match 1
            // and leave "2号", which the next segment would refuse.
            std::stable_sort(pieces.begin(), pieces.end(), [](const QString &a, const QString &b) {
                return TextRules::graphemes(a).size() > TextRules::graphemes(b).size();
            });
            const QStringList rest = TextRules::graphemes(remainder);
            qsizetype taken = -1;
            for (const QString &piece : pieces) {
                taken = graphemePrefix(rest, TextRules::graphemes(piece), false);
                if (taken >= 0)
                    break;
            }
            if (taken < 0)
                return {false, hereNeeds};
            remainder = joinFrom(rest, taken);
        } else if (element == CommentRuleKind::number) {
            // Takes the longest number at the start: "3.5元" gives 3.5, while "3.元" gives 3 and
            // leaves ".元".
            const auto match = leadingNumber.match(remainder);
            if (!match.hasMatch())
                return {false, hereNeeds};
            const QString number = match.captured(0);
            // A type other than fixed or range adds no condition, so whatever number was found is
            // accepted.
            if (type == CommentNumberType::fixed) {
                const auto got = TextRules::finiteNumber(number);
                const auto wanted = TextRules::finiteNumber(rule.elementValue);
                // Compared as numbers, not as text, so "5.0" fits a fixed 5.
                const bool fits = (got && wanted && *got == *wanted) || (!got && !wanted);
                if (!fits)
                    return {false, ledSentence(Lead::needs, rule)};
            } else if (type == CommentNumberType::range) {
                const auto range = TextRules::numericRange(rule.elementValue);
                const auto got = TextRules::finiteNumber(number);
                // Both ends belong to the range: "1~20" accepts 1 and 20 and refuses 21. A stored
                // range that cannot be read accepts nothing.
                if (!range || !got || *got < range->first || *got > range->second)
                    return {false, ledSentence(Lead::needs, rule)};
            }
            // The number's characters are removed, with whatever marks cling to them ("1️⃣", "2\u0301").
            remainder = remainder.mid(TextRules::graphemePrefixLength(remainder, TextRules::graphemeCount(number)));
        } else if (element == CommentRuleKind::symbol) {
            const qint64 n = rule.maxLength;
            if (n < 0) // never saved by the editor; such a segment fits nothing
                return {false, hereNeeds};
            // Length 0 takes all the remaining text, digits included. A segment after it finds
            // nothing left and is reported as still needed.
            if (n == 0) {
                remainder.clear();
                continue;
            }
            const QStringList rest = TextRules::graphemes(remainder);
            // Counted in graphemes, so a letter with its combining marks is one position. With n 5
            // and three left, the message asks for 2 more; this shortage is reported before any
            // digit is looked for.
            if (rest.size() < n)
            {
                const QString count = QString::number(n - rest.size());
                return {false, AppText::fill(QStringLiteral("还需 {0} 位文字"), {count}),
                        AppText::fill(QStringLiteral("缺少 {0} 位文字"), {count})};
            }
            for (qsizetype i = 0; i < n; ++i) {
                // A digit is refused only within these n positions; one that follows is left to
                // the next segment.
                if (TextRules::hasDecimalDigit(rest[i]))
                    return {false, QStringLiteral("限定位置只能是文字")};
            }
            remainder = joinFrom(rest, qsizetype(n));
        } else {
            // Keyword rules end here as well, since this walk knows only text, number and symbol
            // segments.
            return {false, QStringLiteral("当前条件无法识别，请重新添加")};
        }
    }
    // Matching every segment is not enough: a lone number segment on "12号" leaves "号" and fails.
    // The trailing true is set by this result alone and separates surplus text from a segment that
    // did not fit.
    if (!remainder.isEmpty())
        return {false, AppText::fill(QStringLiteral("末尾多了「{0}」"), {remainder}), {}, true};
    return {true, QStringLiteral("符合当前格式；实际打印还需通过屏蔽等条件")};
}

} // namespace CommentSimulation
