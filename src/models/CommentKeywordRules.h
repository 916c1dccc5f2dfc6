#pragma once

// Keyword lists of comment rule templates: validation and matching of "CONTAINS" and "BLOCK" words.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct CommentKeywordEntry {
    QString type;  // "CONTAINS" or "BLOCK" in any letter case; anything else is a format segment
    QString value; // the word as typed; read (CommentKeywordRules::keyword) whenever it is used
};

using CommentKeywordRule = QList<CommentKeywordEntry>;

// One keyword rule validated and folded once, ready to be tested against many comments.
class PreparedCommentKeywordRule {
public:
    enum class Kind { other, contains, block }; // by the first entry's type

    PreparedCommentKeywordRule() = default;
    explicit PreparedCommentKeywordRule(const CommentKeywordRule &rule);

    Kind kind() const { return m_kind; }
    bool isEmpty() const { return m_empty; }
    // Whether any entry is a block word (such a group takes part in blocking).
    bool hasBlockEntry() const { return m_hasBlockEntry; }
    // What the editor refuses to save: the words as read (CommentKeywordRules::keyword).
    const std::optional<QString> &validationError() const { return m_validationError; }
    // Whether the live takes the group as invalid: judged on the words as typed, as rules were
    // saved, so a saved rule keeps working.
    bool savedInvalid() const { return m_savedInvalid; }
    // The words as read (CommentKeywordRules::keyword) in list order joined with " + ".
    const QString &joinedWords() const { return m_joinedWords; }

    // A valid keyword rule whose every word occurs in a comment already folded by foldComment().
    bool allPresentInFolded(const QString &foldedComment) const;
    bool allPresent(const QString &comment) const;
    // A valid contains rule whose words all occur in the comment.
    bool matches(const QString &comment) const;

private:
    Kind m_kind = Kind::other;
    bool m_empty = true;
    bool m_hasBlockEntry = false;
    std::optional<QString> m_validationError;
    bool m_savedInvalid = false;
    QStringList m_foldedWords;
    QString m_joinedWords;
};

// A room's rule groups prepared once when the rules change; each comment then costs only the search.
class PreparedCommentKeywordRules {
public:
    PreparedCommentKeywordRules() = default;
    explicit PreparedCommentKeywordRules(const QList<CommentKeywordRule> &groups);

    const QList<PreparedCommentKeywordRule> &groups() const { return m_groups; }
    // The keywords that block the comment, "规则配置无效" for an invalid blocking group, or none.
    std::optional<QString> blockedKeyword(const QString &comment) const;
    // Index of the first contains group that the comment matches.
    std::optional<qsizetype> firstMatchingGroup(const QString &comment) const;

private:
    QList<PreparedCommentKeywordRule> m_groups;
    bool m_anyBlocking = false;
    bool m_anyContains = false;
};

namespace CommentKeywordRules {
inline constexpr int maxEntries = 20;
inline constexpr int maxWordLength = 50;

extern const QString mixedKindsMessage;
extern const QString tooManyWordsMessage;
extern const QString wordLengthMessage;
extern const QString duplicateWordMessage;
extern const QString invalidRuleKeyword;

// A word as it is compared and shown: read as a comment is (TextRules::asRead), trimmed.
QString keyword(const QString &word);
// A word in the form in which it is looked for: read, trimmed, lower-cased and composed.
QString foldKeyword(const QString &word);
// A comment in the form in which words are looked for: read, lower-cased and composed, not trimmed.
QString foldComment(const QString &comment);

bool valid(const QString &word);
std::optional<QString> validationError(const CommentKeywordRule &rule);
bool allPresent(const CommentKeywordRule &rule, const QString &content);
bool matches(const CommentKeywordRule &rule, const QString &content);
// Prepares the groups on every call; callers that test many comments keep a PreparedCommentKeywordRules.
std::optional<QString> blockedKeyword(const QList<CommentKeywordRule> &groups, const QString &content);
std::optional<QString> additionError(const QString &word, const QStringList &existing);
} // namespace CommentKeywordRules
