/*
 * Generates sample comments from the edited rules, judges each one and splits a comment into
 * coloured pieces for display. Samples built by previewRows go through evaluate, the same entry
 * point a single comment uses, which normalizes the rules and then branches by mode: a format is
 * run through CommentSimulation, keywords through CommentKeywordRules. Only previewRows stops on
 * rules that fail validation; evaluate, highlight and the assembled texts accept them as they are.
 * No state is kept between calls, so results depend on the arguments alone.
 */
#include "CommentExamples.h"

#include "CommentKeywordRules.h"
#include "CommentEditor.h"
#include "CommentSamples.h"
#include "TextRules.h"

#include "core/AppText.h"

#include <algorithm>

namespace {
// Modes are compared exactly. Anything but FORMAT takes the keyword path, and there anything but
// BLOCK is judged as a contains rule.
const QString kExamplesFormat = QStringLiteral("FORMAT");
const QString kExamplesContains = QStringLiteral("CONTAINS");
const QString kExamplesBlock = QStringLiteral("BLOCK");

CommentKeywordRule exampleKeywordPairs(const QList<CommentRule> &rules)
{
    CommentKeywordRule pairs;
    pairs.reserve(rules.size());
    for (const CommentRule &rule : rules)
        pairs.append({rule.templateElement, rule.elementValue});
    return pairs;
}

// Taken by value, so the reversal works on a copy and the caller's order stays intact.
QList<CommentRule> reversedRules(QList<CommentRule> rules)
{
    std::reverse(rules.begin(), rules.end());
    return rules;
}

// Explanations are tried in a fixed order and the first that fits wins: match, reversed order,
// shortfall, left-over text, surplus in front, then the simulation's own reason. Of rawRules only
// the size is used.
CommentExamples::PreviewRow evaluateFormatExample(const QList<CommentRule> &rawRules,
                                              const QList<CommentRule> &rules, const QString &content)
{
    CommentExamples::PreviewRow row;
    row.content = content;
    row.status = QStringLiteral("不匹配");
    const auto first = CommentSimulation::evaluateCommentRules(rules, content);
    if (first.matched) {
        row.matched = true;
        row.status = QStringLiteral("匹配");
        row.reason = QStringLiteral("格式与顺序正确");
        return row;
    }
    // A single segment reads the same reversed, so it is skipped. Only the full reversal is tried:
    // with three segments, C-B-A is reported as wrong order, while B-A-C falls through to the
    // later reasons.
    if (rawRules.size() > 1 && CommentSimulation::evaluateCommentRules(reversedRules(rules), content).matched) {
        row.reason = QStringLiteral("顺序不对");
        return row;
    }
    const QString &reason = first.reason;
    // The comment ran out: the shortfall is said of the segment, the merchant's text inside left as it is.
    if (!first.shortfall.isEmpty()) {
        row.reason = first.shortfall;
        return row;
    }
    if (first.leftOver) {
        row.reason = reason;
        return row;
    }
    // A comment with a few extra characters in front: find the shortest surplus, by character.
    const QList<qsizetype> ends = TextRules::graphemeEnds(content);
    // Cuts run from 1 to tries - 1 characters, so the whole comment is never cut away: 5
    // characters allow cuts of 1 to 4, and 30 characters allow 1 to 19.
    const qsizetype tries = std::min<qsizetype>(ends.size(), CommentExamples::leadingScanLimit);
    for (qsizetype i = 1; i < tries; ++i) {
        // The end offset of the i-th character. Cutting there keeps a character made of several
        // code units whole, both in the retry and in the quoted surplus.
        const qsizetype cut = ends.at(i - 1);
        if (CommentSimulation::evaluateCommentRules(rules, content.mid(cut)).matched) {
            row.reason = AppText::fill(QStringLiteral("开头多了「{0}」"), {content.left(cut)});
            return row;
        }
    }
    row.reason = reason;
    return row;
}

CommentExamples::PreviewRow evaluateKeywordExample(const CommentExamples::Input &input,
                                                const QList<CommentRule> &rules, const QString &content)
{
    CommentExamples::PreviewRow row;
    row.content = content;
    if (rules.isEmpty()) {
        row.status = QStringLiteral("待添加");
        row.reason = QStringLiteral("请先添加关键词");
        return row;
    }
    const CommentKeywordRule pairs = exampleKeywordPairs(rules);
    const QString folded = CommentKeywordRules::foldComment(content);
    QStringList missing;
    for (const CommentKeywordEntry &pair : pairs) {
        // An invalid word counts as missing. Without the check, a blank word would be found in any
        // comment, since every string contains the empty one.
        if (!CommentKeywordRules::valid(pair.value) || !folded.contains(CommentKeywordRules::foldKeyword(pair.value)))
            missing.append(pair.value);
        row.details.append(AppText::fill(QStringLiteral("包含「{0}」"), {pair.value}));
    }
    // The separator closes one quote and opens the next, so missing words a and b read 缺少「a」「b」.
    const QString missingText = AppText::fill(QStringLiteral("缺少「{0}」"), {missing.join(QStringLiteral("」「"))});
    // The verdict is the live room's own call on the same words.
    if (input.mode == kExamplesBlock) {
        const std::optional<QString> hit = CommentKeywordRules::blockedKeyword({pairs}, content);
        row.blocked = hit.has_value();
        row.status = hit ? QStringLiteral("会屏蔽") : QStringLiteral("不屏蔽");
        // An invalid rule also comes back as a hit, carrying this fixed text instead of the joined
        // words, so it needs its own reason. An empty optional never equals it.
        if (hit == CommentKeywordRules::invalidRuleKeyword)
            row.reason = AppText::fill(QStringLiteral("命中屏蔽词「{0}」"), {*hit});
        else
            row.reason = hit ? QStringLiteral("包含所有屏蔽词") : missingText;
        return row;
    }
    // The overlay is asked before the contains rule, so a comment that satisfies both is shown as
    // blocked and matched stays false. An empty overlay forms an empty group, which is skipped and
    // blocks nothing.
    if (const auto word = CommentKeywordRules::blockedKeyword({exampleKeywordPairs(input.overlay)}, content)) {
        row.blocked = true;
        row.status = QStringLiteral("会屏蔽");
        row.reason = AppText::fill(QStringLiteral("命中屏蔽词「{0}」"), {*word});
        return row;
    }
    const bool present = CommentKeywordRules::matches(pairs, content);
    row.matched = present;
    row.status = present ? QStringLiteral("匹配") : QStringLiteral("不匹配");
    row.reason = present ? QStringLiteral("包含所有关键词") : missingText;
    return row;
}
} // namespace

namespace CommentExamples {

QList<CommentRule> normalizedRules(const QList<CommentRule> &rules)
{
    QList<CommentRule> result;
    result.reserve(rules.size());
    for (const CommentRule &rule : rules)
        result.append(CommentEditor::normalized(rule));
    return result;
}

PreviewRow evaluate(const Input &input, const QString &content)
{
    QList<CommentRule> rules = normalizedRules(input.rules);
    if (input.mode != kExamplesFormat)
        return evaluateKeywordExample(input, rules, content);
    // A format is tried as the live room tries it: the comment and the segments read as shown.
    for (CommentRule &rule : rules)
        rule.elementValue = TextRules::asRead(rule.elementValue);
    PreviewRow row = evaluateFormatExample(input.rules, rules, TextRules::asRead(content));
    // The verdict was reached on the as-read text; the row gets back the comment as it was passed
    // in.
    row.content = content;
    return row;
}

QList<PreviewRow> previewRows(const Input &input)
{
    using namespace CommentSamples;
    if (CommentEditor::validationError(input.rules))
        return {};
    const QList<CommentRule> rules = normalizedRules(input.rules);
    QStringList examples;
    if (input.mode == kExamplesFormat) {
        const QString e0 = CommentSimulation::commentPreviewExample(rules, 0);
        examples << e0 << CommentSimulation::commentPreviewExample(rules, 1);
        if (rules.size() < 2) {
            examples << look << iWant + e0;
        } else {
            // The last sample is e0 without its final character: with ends 1, 2, 3 it keeps
            // left(2). A sample of one character or none becomes the empty comment.
            const QList<qsizetype> ends = TextRules::graphemeEnds(e0);
            examples << CommentSimulation::commentPreviewExample(reversedRules(rules), 0)
                     << e0.left(ends.size() > 1 ? ends.at(ends.size() - 2) : 0);
        }
    } else {
        QStringList values;
        for (const CommentRule &rule : rules)
            values.append(rule.elementValue);
        const QString first = values.value(0);
        const QString rest = values.mid(1).join(QString());
        if (values.size() == 1) {
            examples << me + first + thisOne << thisPieceMe + first << look << anyMore;
        } else {
            // With words a and b, the first two samples hold both, the second with b in upper case
            // because matching ignores case. The third is built without a and the fourth without
            // b.
            examples << me + first + rest + thatOne << me + first + thatOne + rest.toUpper() + possessive
                     << rest + look << me + first + thatOne;
        }
        if (input.mode == kExamplesContains && !input.overlay.isEmpty()) {
            const QString all = values.join(QString());
            const QString candidate = meNot + all + thatOne;
            // The plain candidate is kept if the overlay already blocks it. Otherwise the
            // overlay's words are appended to a similar sample, so that they all occur in it.
            if (evaluate(input, candidate).blocked) {
                examples << candidate;
            } else {
                QString blockWords;
                for (const CommentRule &rule : input.overlay)
                    blockWords += rule.elementValue;
                examples << me + all + comma + blockWords;
            }
        }
    }
    // Done before the ids are given out, so ids stay consecutive and equal the row's position.
    examples.removeDuplicates();
    QList<PreviewRow> rows;
    rows.reserve(examples.size());
    for (qsizetype i = 0; i < examples.size(); ++i) {
        PreviewRow row = evaluate(input, examples.at(i));
        row.id = int(i);
        row.details.clear();
        rows.append(row);
    }
    return rows;
}

// Gives each code unit of the comment a tone, then merges equal neighbours into spans. Joined
// together, the spans of a non-empty comment give back its exact text.
QList<Span> highlight(const Input &input, const QString &content)
{
    if (content.isEmpty())
        return {{QStringLiteral("（空弹幕）"), Span::Tone::plain}};
    QList<std::pair<QString, bool>> terms; // word, is a block word
    if (input.mode == kExamplesFormat) {
        for (const CommentRule &rule : input.rules) {
            if (rule.templateElement == CommentRuleKind::text)
                terms.append({rule.elementValue, false});
        }
    } else {
        for (const CommentRule &rule : input.keywords)
            terms.append({rule.elementValue, input.mode == kExamplesBlock});
    }
    // Added last because later terms overwrite earlier ones: where a keyword and an overlay word
    // overlap, the danger tone wins.
    for (const CommentRule &rule : input.overlay)
        terms.append({rule.elementValue, true});

    QList<Span::Tone> tones(content.size(), Span::Tone::plain);
    for (const auto &[raw, block] : terms) {
        const QString term = TextRules::trimmed(TextRules::asRead(raw));
        // An empty term would be found at every position without moving the search forward, so the
        // loop below would not end.
        if (term.isEmpty())
            continue;
        const Span::Tone tone = block ? Span::Tone::danger : Span::Tone::accent;
        for (qsizetype at = content.indexOf(term, 0, Qt::CaseInsensitive); at >= 0;
             at = content.indexOf(term, at + term.size(), Qt::CaseInsensitive)) {
            std::fill(tones.begin() + at, tones.begin() + std::min(content.size(), at + term.size()), tone);
        }
    }
    QList<Span> spans;
    qsizetype start = 0;
    for (qsizetype i = 1; i <= content.size(); ++i) {
        // Running i up to the size flushes the last run, and the size test must come first to keep
        // tones.at(i) in range. For "abcd" with "bc" marked, spans close at i = 1, 3 and 4, giving
        // a, bc, d.
        if (i == content.size() || tones.at(i) != tones.at(start)) {
            spans.append({content.mid(start, i - start), tones.at(start)});
            start = i;
        }
    }
    return spans;
}

QStringList assembledChips(const QList<CommentRule> &rules)
{
    QStringList chips;
    // Variant 0 is used here and in assembledExample, so both draw on the same sample variant.
    for (const CommentRule &rule : rules)
        chips.append(CommentSimulation::commentPreviewComponent(CommentEditor::normalized(rule), 0));
    return chips;
}

QString assembledExample(const QList<CommentRule> &rules)
{
    return CommentSimulation::commentPreviewExample(normalizedRules(rules), 0);
}

} // namespace CommentExamples
