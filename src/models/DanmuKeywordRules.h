#pragma once

// Keyword lists of comment rule templates: validation and matching of "CONTAINS" and "BLOCK" words.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct DanmuKeywordEntry {
    QString type;  // "CONTAINS" or "BLOCK" in any letter case; anything else is a format segment
    QString value; // the word as typed; trimmed whenever it is read
};

using DanmuKeywordRule = QList<DanmuKeywordEntry>;

namespace DanmuKeywordRules {
inline constexpr int maxEntries = 20;
inline constexpr int maxWordLength = 50;

extern const QString mixedKindsMessage;
extern const QString tooManyWordsMessage;
extern const QString wordLengthMessage;
extern const QString duplicateWordMessage;
extern const QString invalidRuleKeyword;

bool valid(const QString &word);
std::optional<QString> validationError(const DanmuKeywordRule &rule);
bool allPresent(const DanmuKeywordRule &rule, const QString &content);
bool matches(const DanmuKeywordRule &rule, const QString &content);
std::optional<QString> blockedKeyword(const QList<DanmuKeywordRule> &groups, const QString &content);
std::optional<QString> additionError(const QString &word, const QStringList &existing);
} // namespace DanmuKeywordRules
