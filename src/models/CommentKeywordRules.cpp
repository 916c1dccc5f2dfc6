#include "CommentKeywordRules.h"

#include "core/AppText.h"

#include "CommentModels.h"
#include "TextRules.h"

#include <QSet>

namespace CommentKeywordRules {

const QString mixedKindsMessage = QStringLiteral("包含、屏蔽和完整格式请分别保存");
const QString tooManyWordsMessage = QStringLiteral("每条规则最多添加 20 个词");
const QString wordLengthMessage = QStringLiteral("每个词请输入 1 至 50 个字符");
const QString duplicateWordMessage = QStringLiteral("同一个词只需添加一次（不区分大小写）");
const QString invalidRuleKeyword = QStringLiteral("规则配置无效");

namespace {
bool lengthValid(const QString &readWord)
{
    const qsizetype length = TextRules::scalarCount(readWord);
    return length >= 1 && length <= maxWordLength;
}
} // namespace

// A word and a comment are read alike: a zero-width space typed or pasted into either side must
// neither hide a blocked word nor invent one the merchant cannot see.
QString keyword(const QString &word) { return TextRules::trimmed(TextRules::asRead(word)); }

QString foldKeyword(const QString &word) { return TextRules::canonical(TextRules::lower(keyword(word))); }

QString foldComment(const QString &comment) { return TextRules::canonical(TextRules::lower(TextRules::asRead(comment))); }

bool valid(const QString &word) { return lengthValid(keyword(word)); }

std::optional<QString> validationError(const CommentKeywordRule &rule)
{
    return PreparedCommentKeywordRule(rule).validationError();
}

bool allPresent(const CommentKeywordRule &rule, const QString &content)
{
    return PreparedCommentKeywordRule(rule).allPresent(content);
}

bool matches(const CommentKeywordRule &rule, const QString &content)
{
    return PreparedCommentKeywordRule(rule).matches(content);
}

std::optional<QString> blockedKeyword(const QList<CommentKeywordRule> &groups, const QString &content)
{
    return PreparedCommentKeywordRules(groups).blockedKeyword(content);
}

std::optional<QString> additionError(const QString &word, const QStringList &existing)
{
    if (!valid(word))
        return wordLengthMessage;
    const QString key = foldKeyword(word);
    for (const QString &other : existing) {
        if (foldKeyword(other) == key)
            return AppText::fill(QStringLiteral("「{0}」已在列表中"), {keyword(word)});
    }
    if (existing.size() >= maxEntries)
        return tooManyWordsMessage;
    return std::nullopt;
}

} // namespace CommentKeywordRules

using namespace CommentKeywordRules;

PreparedCommentKeywordRule::PreparedCommentKeywordRule(const CommentKeywordRule &rule)
{
    m_empty = rule.isEmpty();
    if (m_empty)
        return;
    QStringList upperTypes;
    upperTypes.reserve(rule.size());
    bool anyKeyword = false;
    for (const auto &entry : rule) {
        upperTypes.append(entry.type.toUpper());
        anyKeyword = anyKeyword || upperTypes.last() == CommentRuleKind::contains || upperTypes.last() == CommentRuleKind::block;
        m_hasBlockEntry = m_hasBlockEntry || upperTypes.last() == CommentRuleKind::block;
    }
    const QString &firstType = upperTypes.first();
    m_kind = firstType == CommentRuleKind::contains ? Kind::contains
             : firstType == CommentRuleKind::block  ? Kind::block
                                                  : Kind::other;
    QStringList words;
    words.reserve(rule.size());
    for (const auto &entry : rule)
        words.append(keyword(entry.value));
    m_joinedWords = words.join(QStringLiteral(" + "));

    // Validation, in the order in which its messages take precedence.
    if (!anyKeyword)
        return; // a format rule: not ours to judge
    if (m_kind == Kind::other) {
        m_validationError = mixedKindsMessage;
        m_savedInvalid = true;
        return;
    }
    for (const QString &type : upperTypes) {
        if (type != firstType) {
            m_validationError = mixedKindsMessage;
            m_savedInvalid = true;
            return;
        }
    }
    if (rule.size() > maxEntries) {
        m_validationError = tooManyWordsMessage;
        m_savedInvalid = true;
        return;
    }
    // A rule saved before words were read as shown keeps its verdict: validity is judged on the
    // words as typed, so a word that reads as nothing or as another word of the rule never turns a
    // working rule into one that blocks every comment. The editor refuses such words.
    QSet<QString> typed;
    for (const auto &entry : rule) {
        const QString word = TextRules::trimmed(entry.value);
        const QString key = TextRules::canonical(TextRules::lower(word));
        if (!lengthValid(word) || typed.contains(key)) {
            m_savedInvalid = true;
            break;
        }
        typed.insert(key);
    }
    for (const QString &word : words) {
        if (!lengthValid(word)) {
            m_validationError = wordLengthMessage;
            break;
        }
    }
    QSet<QString> seen;
    for (const QString &word : words) {
        const QString key = TextRules::canonical(TextRules::lower(word));
        if (seen.contains(key)) {
            if (!m_validationError)
                m_validationError = duplicateWordMessage;
            continue;
        }
        seen.insert(key);
        // Matched as read; a word that reads as nothing takes no part.
        if (!m_savedInvalid && !key.isEmpty())
            m_foldedWords.append(key);
    }
    if (m_savedInvalid && !m_validationError)
        m_validationError = wordLengthMessage;
}

bool PreparedCommentKeywordRule::allPresentInFolded(const QString &foldedComment) const
{
    // Words are kept only for a valid keyword rule, so an invalid or format rule never gets here.
    if (m_kind == Kind::other || m_savedInvalid || m_foldedWords.isEmpty())
        return false;
    for (const QString &word : m_foldedWords) {
        if (!foldedComment.contains(word))
            return false;
    }
    return true;
}

bool PreparedCommentKeywordRule::allPresent(const QString &comment) const
{
    if (m_kind == Kind::other || m_savedInvalid)
        return false;
    return allPresentInFolded(foldComment(comment));
}

bool PreparedCommentKeywordRule::matches(const QString &comment) const
{
    return m_kind == Kind::contains && allPresent(comment);
}

PreparedCommentKeywordRules::PreparedCommentKeywordRules(const QList<CommentKeywordRule> &groups)
{
    m_groups.reserve(groups.size());
    for (const auto &group : groups) {
        m_groups.append(PreparedCommentKeywordRule(group));
        m_anyBlocking = m_anyBlocking || m_groups.last().hasBlockEntry();
        m_anyContains = m_anyContains || m_groups.last().kind() == PreparedCommentKeywordRule::Kind::contains;
    }
}

std::optional<QString> PreparedCommentKeywordRules::blockedKeyword(const QString &comment) const
{
    if (!m_anyBlocking)
        return std::nullopt;
    // The comment is folded at most once, and only when a valid blocking group needs it.
    std::optional<QString> folded;
    for (const auto &group : m_groups) {
        if (group.isEmpty() || !group.hasBlockEntry())
            continue;
        if (group.savedInvalid())
            return invalidRuleKeyword;
        if (!folded)
            folded = foldComment(comment);
        if (group.allPresentInFolded(*folded))
            return group.joinedWords();
    }
    return std::nullopt;
}

std::optional<qsizetype> PreparedCommentKeywordRules::firstMatchingGroup(const QString &comment) const
{
    if (!m_anyContains)
        return std::nullopt;
    const QString folded = foldComment(comment);
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        const auto &group = m_groups[i];
        if (group.kind() == PreparedCommentKeywordRule::Kind::contains && group.allPresentInFolded(folded))
            return i;
    }
    return std::nullopt;
}
