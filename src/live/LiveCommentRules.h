#pragma once

// Whether a comment's text is something the live room prints, and which amount it stands for:
// the room's comment formats, mapping rules, blocked keywords and, in bid mode, the bid number.
// The rules are prepared once when the room's configuration changes; each comment then only
// runs the tests. Nothing is cached per comment.

#include "live/LiveComment.h"
#include "models/CommentKeywordRules.h"
#include "models/LiveModels.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One mapping rule of a room: the comment text and the text printed for it.
struct CommentMappingRule {
    QString text;
    QString value;
    bool operator==(const CommentMappingRule &) const = default;
};

class LiveCommentRules {
public:
    LiveCommentRules() = default;
    LiveCommentRules(QList<QList<TemplateRuleItem>> configRuleList, QList<CommentMappingRule> mappingRules);

    const QList<QList<TemplateRuleItem>> &configRuleList() const { return m_configRuleList; }
    const QList<CommentMappingRule> &mappingRules() const { return m_mappingRules; }

    // Whether the text matches one rule group (prepared on every call).
    static bool matchRuleGroup(const QList<TemplateRuleItem> &group, const QString &content);
    static QStringList splitMultipleCandidates(const QString &value);
    // Which of the room's rules takes a comment, and the amount text it prints.
    enum class AmountRule { mapping, format, plainAmount };
    struct Amount {
        QString text;
        AmountRule rule;
    };
    std::optional<Amount> matchedAmount(const QString &content) const;
    // The amount text to print for a comment, or none when it is not printable.
    std::optional<QString> printableAmount(const QString &content) const;
    // The blocked keyword text the comment hits, or none.
    std::optional<QString> blockedKeyword(const QString &content) const;
    bool isPrintableAutoCandidate(const LiveComment &comment, bool bidModeEnabled) const;

    // The trimmed text, as the merchant reads it (TextRules::asRead), as a bid: a pure number
    // ("^-?\d*\.?\d+$") that reads as a C-locale double.
    static std::optional<double> bidValue(const QString &content);

    static const QString numberTokenPattern;
    static const QString rangeValuePattern;
    static const QString plainAmountPattern;
    static const QString bidNumberPattern;

    struct Segment;
    struct Group;

private:
    QList<QList<TemplateRuleItem>> m_configRuleList;
    QList<CommentMappingRule> m_mappingRules;
    QStringList m_mappingTexts; // each rule's text as read (TextRules::asRead)
    QList<Group> m_groups;
    PreparedCommentKeywordRules m_keywords;
};

struct LiveCommentRules::Segment {
    enum class Kind { text, numberMultiple, numberRange, numberFixed, numberRandom, symbol, skipped };
    Kind kind = Kind::skipped;
    QString value;
    QStringList candidates;                      // multiple: longest first
    std::optional<std::pair<double, double>> range; // range: absent when the value is unusable
    std::optional<qint64> maxLength;
};

struct LiveCommentRules::Group {
    bool keyword = false;
    bool empty = false;
    PreparedCommentKeywordRule keywordRule;
    QList<Segment> segments;

    static Group prepare(const QList<TemplateRuleItem> &items);
    bool matches(const QString &content) const;
    // `read` is the content as the merchant reads it (TextRules::asRead), which formats match.
    bool matches(const QString &content, QStringView read) const;
};
