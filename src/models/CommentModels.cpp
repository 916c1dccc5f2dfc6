/*
 * Reads comment rules, rule templates, setting options and mapping entries from JSON, writes back
 * those that are saved, and words rules in Chinese for display. Decoding runs through the
 * JsonReaders helpers. A template may hold its rules as a decoded list or as JSON inside a string;
 * rules() settles on one, and the name, summary and kind are all worked out from its result.
 * Descriptions start as a pattern plus arguments, so that a merchant's own values can be marked
 * before AppText::fill joins the two.
 */
#include "CommentModels.h"

#include "JsonReaders.h"
#include "TextRules.h"

#include "core/AppText.h"

#include <QJsonDocument>

using namespace JsonReaders;

namespace {
const QString kJoin = QStringLiteral(" + ");

// With `marked`, the merchant's values are marked for the translator (`AppText::verbatim`).
QString summaryOf(const QList<CommentRule> &list, bool marked = false)
{
    // Values are marked one by one before they are filled in, so the pattern around them stays
    // open to translation.
    const auto value = [marked](const QString &text) { return marked ? AppText::verbatim(text) : text; };
    QStringList parts;
    // The first rule decides for the whole list. Keyword rules show just their words, so CONTAINS
    // 红色 and CONTAINS 现货 give "红色 + 现货", while a format list spells out a phrase for each segment.
    if (!list.isEmpty() && CommentRuleKind::isKeyword(list.first().templateElement)) {
        for (const auto &rule : list)
            parts.append(value(rule.elementValue));
        return parts.join(kJoin);
    }
    for (const auto &rule : list) {
        auto [pattern, arguments] = rule.readablePhrase();
        for (QString &argument : arguments)
            argument = value(argument);
        parts.append(AppText::fill(pattern, arguments));
    }
    // With no rules there is nothing to join, and the placeholder keeps the summary from being
    // blank. Keyword lists have already returned above and never get the placeholder.
    const QString summary = parts.join(kJoin);
    return summary.isEmpty() ? QStringLiteral("弹幕格式") : summary;
}
} // namespace

bool CommentRuleKind::isKeyword(const QString &kind)
{
    const QString upper = kind.toUpper();
    return upper == contains || upper == block;
}

// Absent fields take defaults: kind TEXT, empty strings and length 0. Each decoded rule also gets
// a fresh random id, which the defaulted operator== compares, so decoding the same JSON twice
// gives rules that are not equal.
CommentRule CommentRule::fromJson(const QJsonValue &json)
{
    const QJsonObject object = requireObject(json);
    CommentRule rule;
    rule.templateElement = optionalString(object, QStringLiteral("templateElement")).value_or(CommentRuleKind::text);
    rule.elementValue = optionalString(object, QStringLiteral("elementValue")).value_or(QString());
    rule.maxLength = flexibleInt(object, QStringLiteral("maxLength")).value_or(0);
    rule.numberType = optionalString(object, QStringLiteral("numberType")).value_or(QString());
    return rule;
}

// Writes all four fields even when they are empty or 0, whatever the kind of rule.
QJsonValue CommentRule::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("templateElement"), templateElement);
    object.insert(QStringLiteral("elementValue"), elementValue);
    object.insert(QStringLiteral("maxLength"), maxLength);
    object.insert(QStringLiteral("numberType"), numberType);
    return object;
}

QList<CommentRule> CommentRule::listFromJson(const QJsonValue &json)
{
    return decodeArray<CommentRule>(json, &CommentRule::fromJson);
}

QString CommentRule::listToJsonText(const QList<CommentRule> &rules) { return compactArrayText(rules); }

// Kind and number type are folded to the letter case of the constants before comparing, so
// "number" with "RANGE" is still a range. The order of the checks does not matter except that the
// last return takes whatever is left.
std::pair<QString, QStringList> CommentRule::readablePhrase() const
{
    const QString kind = templateElement.toUpper();
    const QString type = numberType.toLower();
    if (kind == CommentRuleKind::contains)
        return {QStringLiteral("包含「{0}」"), {elementValue}};
    if (kind == CommentRuleKind::block)
        return {QStringLiteral("屏蔽「{0}」"), {elementValue}};
    if (kind == CommentRuleKind::number) {
        if (type == CommentNumberType::fixed)
            return {QStringLiteral("固定数字 {0}"), {elementValue}};
        if (type == CommentNumberType::multiple) {
            // A value that yields no pieces gets a phrase without an argument, since "数字 {0}"
            // would otherwise end in nothing.
            const QStringList pieces = TextRules::numberPieces(elementValue);
            if (pieces.isEmpty())
                return {QStringLiteral("指定数字"), {}};
            return {QStringLiteral("数字 {0}"), {pieces.join(QStringLiteral("、"))}};
        }
        // The replacement works on a copy, so the stored value keeps its "~": "10~99" reads as
        // "10～99 内的数字" but is still saved as typed.
        if (type == CommentNumberType::range)
            return {QStringLiteral("{0} 内的数字"), {QString(elementValue).replace(u'~', u'～')}};
        // Reached by the random type and equally by an empty or unknown number type.
        return {QStringLiteral("任意数字"), {}};
    }
    if (kind == CommentRuleKind::symbol) {
        // A length below 1, including the default 0 of a rule that had none, means no stated
        // length; 3 gives "任意 3 位文字".
        if (maxLength < 1)
            return {QStringLiteral("任意文字"), {}};
        return {QStringLiteral("任意 {0} 位文字"), {QString::number(maxLength)}};
    }
    // TEXT and every unrecognised kind end here and are shown as fixed text.
    return {QStringLiteral("固定文字「{0}」"), {elementValue}};
}

QString CommentRule::readableDescription() const
{
    const auto [pattern, arguments] = readablePhrase();
    return AppText::fill(pattern, arguments);
}

// Shorter wording that mostly names the kind of segment: number rules lose their values, so a
// range "10~99" is just "范围数字". The checks mirror readablePhrase(), and a new kind or number type
// has to be added to both.
QString CommentRule::compactDescription() const
{
    const QString kind = templateElement.toUpper();
    const QString type = numberType.toLower();
    if (kind == CommentRuleKind::contains)
        return AppText::fill(QStringLiteral("包含「{0}」"), {elementValue});
    if (kind == CommentRuleKind::block)
        return AppText::fill(QStringLiteral("屏蔽「{0}」"), {elementValue});
    if (kind == CommentRuleKind::number) {
        if (type == CommentNumberType::multiple)
            return QStringLiteral("指定数字");
        if (type == CommentNumberType::range)
            return QStringLiteral("范围数字");
        if (type == CommentNumberType::fixed)
            return QStringLiteral("固定数字");
        return QStringLiteral("数字");
    }
    if (kind == CommentRuleKind::symbol)
        return maxLength < 1 ? QStringLiteral("文字") : AppText::fill(QStringLiteral("{0} 位文字"), {QString::number(maxLength)});
    // Without this check an empty value would show as a pair of empty brackets.
    if (elementValue.isEmpty())
        return QStringLiteral("固定文字");
    return AppText::fill(QStringLiteral("固定文字「{0}」"), {elementValue});
}

// Keeps both forms of the rules as they arrived; choosing between them is left to rules().
CommentTemplateItem CommentTemplateItem::fromJson(const QJsonValue &json)
{
    const QJsonObject object = requireObject(json);
    CommentTemplateItem item;
    item.id = optionalString(object, QStringLiteral("id"));
    item.danmuTemplateName = optionalString(object, QStringLiteral("danmuTemplateName"));
    item.danmuTemplateElement = optionalString(object, QStringLiteral("danmuTemplateElement"));
    item.templateJsonVos =
        optionalList<CommentRule>(object, QStringLiteral("templateJsonVos"), &CommentRule::fromJson);
    return item;
}

// Never reports a decoding failure: rules that cannot be read come back as an empty list, which
// the callers here show as "弹幕格式" or "完整格式".
QList<CommentRule> CommentTemplateItem::rules() const
{
    // An empty decoded list counts the same as an absent one, so the text form still gets its
    // chance.
    if (templateJsonVos && !templateJsonVos->isEmpty())
        return *templateJsonVos;
    const auto array = danmuTemplateElement ? arrayInText(*danmuTemplateElement) : std::nullopt;
    if (!array)
        return {};
    // One rule that fails to decode drops the whole list, so a partly read rule set is never shown
    // as if it were complete.
    try {
        return CommentRule::listFromJson(*array);
    } catch (const JsonDecodeError &) {
        return {};
    }
}

QString CommentTemplateItem::displayName() const { return named(false); }

QString CommentTemplateItem::shownName() const { return named(true); }

QString CommentTemplateItem::named(bool marked) const
{
    // The rule text is parsed once for both the name check and the summary.
    const QList<CommentRule> list = rules();
    if (danmuTemplateName) {
        // A name made only of whitespace counts as no name and falls through to the summary.
        const QString name = TextRules::trimmed(*danmuTemplateName);
        if (!name.isEmpty()) {
            // The values are joined without a separator. For fixed text 扣 followed by the fixed
            // number 1 the result is "扣1", so a template named "扣1" is shown as "固定文字「扣」 + 固定数字 1"
            // instead.
            QString joined;
            for (const auto &rule : list)
                joined += rule.elementValue;
            // A name that merely repeats its rules' values (in any canonical form) is no name.
            if (!TextRules::equal(name, joined))
                return marked ? AppText::verbatim(name) : name;
        }
    }
    return summaryOf(list, marked);
}

QString CommentTemplateItem::ruleSummary() const { return summaryOf(rules()); }

// Judged by the first rule alone, as in summaryOf(); an empty list counts as a full format.
QString CommentTemplateItem::ruleKind() const
{
    const QList<CommentRule> list = rules();
    const QString first = list.isEmpty() ? QString() : list.first().templateElement.toUpper();
    if (first == CommentRuleKind::contains)
        return QStringLiteral("包含关键词");
    if (first == CommentRuleKind::block)
        return QStringLiteral("屏蔽关键词");
    return QStringLiteral("完整格式");
}

// The rules travel as a string holding JSON text, not as a nested array.
QJsonValue CommentTemplateSaveRequest::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), id);
    object.insert(QStringLiteral("danmuTemplateElement"), danmuTemplateElement);
    putOptional(object, QStringLiteral("danmuTemplateName"), danmuTemplateName);
    return object;
}

// Only the name is required; the other fields stay unset when absent, which displayName() relies
// on.
SettingEnumOption SettingEnumOption::fromJson(const QJsonValue &json)
{
    const QJsonObject object = requireObject(json);
    SettingEnumOption option;
    option.name = requiredString(object, QStringLiteral("name"));
    option.code = flexibleInt(object, QStringLiteral("code"));
    option.desc = optionalString(object, QStringLiteral("desc"));
    option.remark = optionalString(object, QStringLiteral("remark"));
    option.title = optionalBool(object, QStringLiteral("title"));
    option.lengthLimit = optionalBool(object, QStringLiteral("lengthLimit"));
    option.icon = optionalString(object, QStringLiteral("icon"));
    return option;
}

// Built-in labels win over the service's own texts, then come desc, remark and finally the raw
// name.
QString SettingEnumOption::displayName() const
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("DANMU_NICKNAME"), QStringLiteral("弹幕昵称")},
        {QStringLiteral("DANMU_USERNAME"), QStringLiteral("弹幕用户名")},
        {QStringLiteral("DANMU_CONTENT"), QStringLiteral("扣数")},
        {QStringLiteral("USER_INDEX"), QStringLiteral("用户流水号")},
        {QStringLiteral("UNIQUE_NUMBER"), QStringLiteral("用户编号")},
    };
    if (const auto it = labels.constFind(name); it != labels.constEnd())
        return *it;
    // Tests presence, not content: an empty desc is returned as it is and hides the remark.
    if (desc)
        return *desc;
    if (remark)
        return *remark;
    return name;
}

// All three fields are required, unlike those of a comment rule, so an entry lacking one fails to
// decode.
MappingEntry MappingEntry::fromJson(const QJsonValue &json)
{
    const QJsonObject object = requireObject(json);
    MappingEntry entry;
    entry.id = requiredString(object, QStringLiteral("id"));
    entry.text = requiredString(object, QStringLiteral("text"));
    entry.value = requiredString(object, QStringLiteral("value"));
    return entry;
}

QJsonValue MappingEntry::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("text"), text}, {QStringLiteral("value"), value}};
}

QList<MappingEntry> MappingGroup::entriesFromJsonText(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Checked before the array test so that broken text and valid JSON of the wrong shape, such as
    // an object, raise different errors. Empty text is not valid JSON either and throws instead of
    // giving an empty list.
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(JsonDecodeError::Kind::dataCorrupted, QStringLiteral("Array"),
                              QStringLiteral("The given data was not valid JSON."));
    if (!document.isArray())
        throw JsonDecodeError::typeMismatch(QStringLiteral("Array"));
    return decodeArray<MappingEntry>(document.array(), &MappingEntry::fromJson);
}

QString MappingSaveRequest::entriesJsonText(const QList<MappingEntry> &entries)
{
    return compactArrayText(entries);
}

// The entries go out as JSON text inside a string field, the form that entriesFromJsonText()
// reads.
QJsonValue MappingSaveRequest::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), id);
    object.insert(QStringLiteral("danmuMappingName"), danmuMappingName);
    object.insert(QStringLiteral("danmuMappingElement"), danmuMappingElement);
    return object;
}
