#pragma once

// Comment rule templates and comment mapping groups as they travel to and from the service.

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// The kinds of a rule (`templateElement`) and the number types of a NUMBER rule, as the service
// spells them.
namespace CommentRuleKind {
inline const QString text = QStringLiteral("TEXT");
inline const QString number = QStringLiteral("NUMBER");
inline const QString symbol = QStringLiteral("SYMBOL");
inline const QString contains = QStringLiteral("CONTAINS");
inline const QString block = QStringLiteral("BLOCK");
// CONTAINS or BLOCK in any letter case.
bool isKeyword(const QString &kind);
} // namespace CommentRuleKind

namespace CommentNumberType {
inline const QString random = QStringLiteral("random");
inline const QString fixed = QStringLiteral("fixed");
inline const QString multiple = QStringLiteral("multiple");
inline const QString range = QStringLiteral("range");
} // namespace CommentNumberType

struct CommentRule {
    QUuid id = QUuid::createUuid(); // identity on screen only; never written
    QString templateElement = CommentRuleKind::text;
    QString elementValue;
    qint64 maxLength = 0;
    QString numberType;

    static CommentRule fromJson(const QJsonValue &json);
    QJsonValue toJson() const;
    // A JSON array of rules; throws JsonDecodeError.
    static QList<CommentRule> listFromJson(const QJsonValue &json);
    static QString listToJsonText(const QList<CommentRule> &rules);

    // The description as a catalog template and its arguments (the merchant's values).
    std::pair<QString, QStringList> readablePhrase() const;
    QString readableDescription() const;
    QString compactDescription() const;

    bool operator==(const CommentRule &) const = default;
};

struct CommentTemplateItem {
    std::optional<QString> id;
    std::optional<QString> danmuTemplateName;
    std::optional<QString> danmuTemplateElement;
    std::optional<QList<CommentRule>> templateJsonVos;

    static CommentTemplateItem fromJson(const QJsonValue &json);

    QList<CommentRule> rules() const;
    QString displayName() const;
    QString ruleSummary() const;
    // `displayName` as a view passes it whole through the translator: the merchant's own name and
    // the rules' values are marked to stay as written, a summary's descriptions are translated.
    QString shownName() const;
    QString ruleKind() const;

private:
    QString named(bool marked) const;
};

struct CommentTemplateSaveRequest {
    QString id;
    QString danmuTemplateElement;
    std::optional<QString> danmuTemplateName;

    QJsonValue toJson() const;
};

struct SettingEnumOption {
    QString name;
    std::optional<qint64> code;
    std::optional<QString> desc;
    std::optional<QString> remark;
    std::optional<bool> title;
    std::optional<bool> lengthLimit;
    std::optional<QString> icon;

    static SettingEnumOption fromJson(const QJsonValue &json);
    QString displayName() const;
};

struct MappingEntry {
    QString id;
    QString text;
    QString value;

    static MappingEntry fromJson(const QJsonValue &json);
    QJsonValue toJson() const;
    bool operator==(const MappingEntry &) const = default;
};

struct MappingGroup {
    QString id;
    QString name;
    QList<MappingEntry> entries;

    // The entries held as JSON text by a mapping row; throws JsonDecodeError.
    static QList<MappingEntry> entriesFromJsonText(const QString &text);
    bool operator==(const MappingGroup &) const = default;
};

struct MappingSaveRequest {
    QString id;
    QString danmuMappingName;
    QString danmuMappingElement;

    static QString entriesJsonText(const QList<MappingEntry> &entries);
    QJsonValue toJson() const;
};
