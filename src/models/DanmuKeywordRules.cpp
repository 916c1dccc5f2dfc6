#include "DanmuKeywordRules.h"

#include "NativeDanmuModels.h"
#include "TextRules.h"

#include <QSet>

namespace DanmuKeywordRules {

const QString mixedKindsMessage = QStringLiteral("包含、屏蔽和完整格式请分别保存");
const QString tooManyWordsMessage = QStringLiteral("每条规则最多添加 20 个词");
const QString wordLengthMessage = QStringLiteral("每个词请输入 1 至 50 个字符");
const QString duplicateWordMessage = QStringLiteral("同一个词只需添加一次（不区分大小写）");
const QString invalidRuleKeyword = QStringLiteral("规则配置无效");

namespace {

// The form in which two words are compared.
QString comparable(const QString &word) { return TextRules::canonical(TextRules::lower(TextRules::trimmed(word))); }

bool lengthValid(const QString &trimmedWord)
{
    const qsizetype length = TextRules::scalarCount(trimmedWord);
    return length >= 1 && length <= maxWordLength;
}

// A comment in the form its words are looked for in (not trimmed, unlike a word).
QString comparableContent(const QString &content) { return TextRules::canonical(TextRules::lower(content)); }

// Whether every word of an already validated rule occurs in the comment given by comparableContent.
bool wordsPresent(const DanmuKeywordRule &rule, const QString &loweredContent)
{
    for (const auto &entry : rule) {
        if (!loweredContent.contains(comparable(entry.value)))
            return false;
    }
    return true;
}
} // namespace

bool valid(const QString &word) { return lengthValid(TextRules::trimmed(word)); }

std::optional<QString> validationError(const DanmuKeywordRule &rule)
{
    if (rule.isEmpty())
        return std::nullopt;
    bool anyKeyword = false;
    for (const auto &entry : rule)
        anyKeyword = anyKeyword || DanmuRuleKind::isKeyword(entry.type);
    if (!anyKeyword)
        return std::nullopt;
    if (!DanmuRuleKind::isKeyword(rule.first().type))
        return mixedKindsMessage;
    const QString firstType = rule.first().type.toUpper();
    for (const auto &entry : rule) {
        if (entry.type.toUpper() != firstType)
            return mixedKindsMessage;
    }
    if (rule.size() > maxEntries)
        return tooManyWordsMessage;
    for (const auto &entry : rule) {
        if (!valid(entry.value))
            return wordLengthMessage;
    }
    QSet<QString> seen;
    for (const auto &entry : rule) {
        const QString key = comparable(entry.value);
        if (seen.contains(key))
            return duplicateWordMessage;
        seen.insert(key);
    }
    return std::nullopt;
}

bool allPresent(const DanmuKeywordRule &rule, const QString &content)
{
    if (rule.isEmpty() || !DanmuRuleKind::isKeyword(rule.first().type) || validationError(rule))
        return false;
    // A valid rule's words all have a valid length.
    return wordsPresent(rule, comparableContent(content));
}

bool matches(const DanmuKeywordRule &rule, const QString &content)
{
    if (rule.isEmpty() || rule.first().type.toUpper() != DanmuRuleKind::contains)
        return false;
    return allPresent(rule, content);
}

std::optional<QString> blockedKeyword(const QList<DanmuKeywordRule> &groups, const QString &content)
{
    // Called for every comment: each group is validated once and the content lowered at most once.
    std::optional<QString> lowered;
    for (const auto &group : groups) {
        bool blocking = false;
        for (const auto &entry : group)
            blocking = blocking || entry.type.toUpper() == DanmuRuleKind::block;
        if (!blocking)
            continue;
        if (validationError(group))
            return invalidRuleKeyword;
        // The group passed validation, so of allPresent's checks only the word search remains.
        if (!lowered)
            lowered = comparableContent(content);
        if (wordsPresent(group, *lowered)) {
            QStringList words;
            for (const auto &entry : group)
                words.append(TextRules::trimmed(entry.value));
            return words.join(QStringLiteral(" + "));
        }
    }
    return std::nullopt;
}

std::optional<QString> additionError(const QString &word, const QStringList &existing)
{
    if (!valid(word))
        return wordLengthMessage;
    const QString key = comparable(word);
    for (const QString &other : existing) {
        if (comparable(other) == key)
            return QStringLiteral("「") + TextRules::trimmed(word) + QStringLiteral("」已在列表中");
    }
    if (existing.size() >= maxEntries)
        return tooManyWordsMessage;
    return std::nullopt;
}

} // namespace DanmuKeywordRules
