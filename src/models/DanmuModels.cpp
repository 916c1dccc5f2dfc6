/*
 * Decodes comment rule templates, setting options and word mappings from JSON, encodes the ones
 * that are saved, and words the rules as Chinese phrases. A template may carry its rules as a
 * decoded list or as JSON text; rules() settles which one counts, and the name, summary and kind
 * are worked out from its result on each call, with nothing cached. Phrases are built as a pattern
 * plus arguments, so that a merchant's own values can be marked for the translator before they are
 * filled in. Template text that cannot be read gives an empty list, while unreadable mapping text
 * throws.
 */
#include "DanmuModels.h"

#include "JsonReaders.h"
#include "TextRules.h"

#include "core/AppText.h"

#include <QJsonDocument>

using namespace JsonReaders;

namespace {
const QString kJoin = QStringLiteral(" + ");

// With `marked`, the merchant's values are marked for the translator (`AppText::verbatim`).
QString summaryOf(const QList<DanmuRule> &list, bool marked = false)
{
    // Without marking this passes the text through, so both variants of the summary share the code
    // below.
    const auto value = [marked](const QString &text) { return marked ? AppText::verbatim(text) : text; };
    QStringList parts;
    // The first rule decides for the whole list. Keyword lists show the bare words: CONTAINS rules
    // with the values a and b give "a + b", without 包含 before each word.
    if (!list.isEmpty() && DanmuRuleKind::isKeyword(list.first().templateElement)) {
        for (const auto &rule : list)
            parts.append(value(rule.elementValue));
        return parts.join(kJoin);
    }
    // Format segments are spelled out one by one. The arguments are marked before fill puts them
    // into the pattern; afterwards a value could no longer be told from the wording around it.
    for (const auto &rule : list) {
        auto [pattern, arguments] = rule.readablePhrase();
        for (QString &argument : arguments)
            argument = value(argument);
        parts.append(AppText::fill(pattern, arguments));
    }
    // The fallback covers an empty list and also a single keyword whose value is empty. Two empty
    // keywords still give the bare separator, which is not empty.
    const QString summary = parts.join(kJoin);
    return summary.isEmpty() ? QStringLiteral("弹幕格式") : summary;
}
} // namespace

// Upper-casing the input lets any letter case match; the constants it is compared with have to be
// upper case themselves.
bool DanmuRuleKind::isKeyword(const QString &kind)
{
    const QString upper = kind.toUpper();
    return upper == contains || upper == block;
}

// Absent members get defaults instead of failing: the kind becomes DanmuRuleKind::text, the texts
// become empty and maxLength becomes 0, which the descriptions read as "no set length".
DanmuRule DanmuRule::fromJson(const QJsonValue &json)
{
    const QJsonObject object = requireObject(json);
    DanmuRule rule;
    rule.templateElement = optionalString(object, QStringLiteral("templateElement")).value_or(DanmuRuleKind::text);
    rule.elementValue = optionalString(object, QStringLiteral("elementValue")).value_or(QString());
    rule.maxLength = flexibleInt(object, QStringLiteral("maxLength")).value_or(0);
    rule.numberType = optionalString(object, QStringLiteral("numberType")).value_or(QString());
    return rule;
}

// Writes all four members, even empty or 0, so a rule that was read with absent keys goes back
// with the defaults filled in.
QJsonValue DanmuRule::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("templateElement"), templateElement);
    object.insert(QStringLiteral("elementValue"), elementValue);
    object.insert(QStringLiteral("maxLength"), maxLength);
    object.insert(QStringLiteral("numberType"), numberType);
    return object;
}

QList<DanmuRule> DanmuRule::listFromJson(const QJsonValue &json)
{
    return decodeArray<DanmuRule>(json, &DanmuRule::fromJson);
}

// Gives the rules as array text, the form in which DanmuTemplateItem::rules can read them from
// danmuTemplateElement.
QString DanmuRule::listToJsonText(const QList<DanmuRule> &rules) { return compactArrayText(rules); }

// Returns the pattern with its {0} still open and the value apart from it, which is what lets
// summaryOf mark the value. Kinds are compared in upper case and number types in lower case.
// compactDescription branches over the same kinds, so a new kind needs a case in both.
std::pair<QString, QStringList> DanmuRule::readablePhrase() const
{
    const QString kind = templateElement.toUpper();
    const QString type = numberType.toLower();
    if (kind == DanmuRuleKind::contains)
        return {QStringLiteral("包含「{0}」"), {elementValue}};
    if (kind == DanmuRuleKind::block)
        return {QStringLiteral("屏蔽「{0}」"), {elementValue}};
    if (kind == DanmuRuleKind::number) {
        if (type == DanmuNumberType::fixed)
            return {QStringLiteral("固定数字 {0}"), {elementValue}};
        if (type == DanmuNumberType::multiple) {
            // The pieces 1, 3 and 5 become "数字 1、3、5". If the value holds no piece, the phrase has
            // no placeholder and takes no argument.
            const QStringList pieces = TextRules::numberPieces(elementValue);
            if (pieces.isEmpty())
                return {QStringLiteral("指定数字"), {}};
            return {QStringLiteral("数字 {0}"), {pieces.join(QStringLiteral("、"))}};
        }
        // The range is shown with a full-width tilde: "1~99" reads "1～99 内的数字". The replacement
        // works on a copy, as elementValue must stay as it was stored.
        if (type == DanmuNumberType::range)
            return {QStringLiteral("{0} 内的数字"), {QString(elementValue).replace(u'~', u'～')}};
        return {QStringLiteral("任意数字"), {}};
    }
    if (kind == DanmuRuleKind::symbol) {
        // A length below 1 means that no length was set, which includes the 0 that fromJson fills
        // in. A length of 3 gives "任意 3 位文字".
        if (maxLength < 1)
            return {QStringLiteral("任意文字"), {}};
        return {QStringLiteral("任意 {0} 位文字"), {QString::number(maxLength)}};
    }
    // Every kind not handled above, including an unknown one, is described as fixed text.
    return {QStringLiteral("固定文字「{0}」"), {elementValue}};
}

// Fills the phrase with the values unmarked; only summaryOf can mark them.
QString DanmuRule::readableDescription() const
{
    const auto [pattern, arguments] = readablePhrase();
    return AppText::fill(pattern, arguments);
}

// A shorter wording than readablePhrase. Number rules name just their type and drop the value, so
// a range of "1~99" is only "范围数字".
QString DanmuRule::compactDescription() const
{
    const QString kind = templateElement.toUpper();
    const QString type = numberType.toLower();
    if (kind == DanmuRuleKind::contains)
        return AppText::fill(QStringLiteral("包含「{0}」"), {elementValue});
    if (kind == DanmuRuleKind::block)
        return AppText::fill(QStringLiteral("屏蔽「{0}」"), {elementValue});
    if (kind == DanmuRuleKind::number) {
        if (type == DanmuNumberType::multiple)
            return QStringLiteral("指定数字");
        if (type == DanmuNumberType::range)
            return QStringLiteral("范围数字");
        if (type == DanmuNumberType::fixed)
            return QStringLiteral("固定数字");
        return QStringLiteral("数字");
    }
    if (kind == DanmuRuleKind::symbol)
        return maxLength < 1 ? QStringLiteral("文字") : AppText::fill(QStringLiteral("{0} 位文字"), {QString::number(maxLength)});
    // Leaves out the brackets when there is nothing to put between them.
    if (elementValue.isEmpty())
        return QStringLiteral("固定文字");
    return AppText::fill(QStringLiteral("固定文字「{0}」"), {elementValue});
}

// Keeps both forms of the rules as received and does not compare them; the choice is left to
// rules().
DanmuTemplateItem DanmuTemplateItem::fromJson(const QJsonValue &json)
{
    const QJsonObject object = requireObject(json);
    DanmuTemplateItem item;
    item.id = optionalString(object, QStringLiteral("id"));
    item.danmuTemplateName = optionalString(object, QStringLiteral("danmuTemplateName"));
    item.danmuTemplateElement = optionalString(object, QStringLiteral("danmuTemplateElement"));
    item.templateJsonVos =
        optionalList<DanmuRule>(object, QStringLiteral("templateJsonVos"), &DanmuRule::fromJson);
    return item;
}

// A non-empty decoded list wins over the text. An empty one counts as absent, so the text still
// gets its chance.
QList<DanmuRule> DanmuTemplateItem::rules() const
{
    if (templateJsonVos && !templateJsonVos->isEmpty())
        return *templateJsonVos;
    const auto array = danmuTemplateElement ? arrayInText(*danmuTemplateElement) : std::nullopt;
    if (!array)
        return {};
    // A decoding error drops the whole list instead of returning the rules read so far, so callers
    // see either a full rule list or an empty one.
    try {
        return DanmuRule::listFromJson(*array);
    } catch (const JsonDecodeError &) {
        return {};
    }
}

QString DanmuTemplateItem::displayName() const { return named(false); }

QString DanmuTemplateItem::shownName() const { return named(true); }

// Prefers the merchant's name and falls back to the rule summary if the name is missing, blank or
// a mere repetition. With the values a and b, the name "ab" is dropped and the summary "a + b" is
// returned. Without rules the joined text is empty, so a non-blank name is kept.
QString DanmuTemplateItem::named(bool marked) const
{
    // The rule text is parsed once for both the name check and the summary.
    const QList<DanmuRule> list = rules();
    if (danmuTemplateName) {
        const QString name = TextRules::trimmed(*danmuTemplateName);
        if (!name.isEmpty()) {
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

// Ignores the template's name, unlike displayName, and leaves the values unmarked.
QString DanmuTemplateItem::ruleSummary() const { return summaryOf(rules()); }

// Looks at the first rule only and does not check for mixed kinds;
// DanmuKeywordRules::validationError does that. An empty list counts as a full format.
QString DanmuTemplateItem::ruleKind() const
{
    const QList<DanmuRule> list = rules();
    const QString first = list.isEmpty() ? QString() : list.first().templateElement.toUpper();
    if (first == DanmuRuleKind::contains)
        return QStringLiteral("包含关键词");
    if (first == DanmuRuleKind::block)
        return QStringLiteral("屏蔽关键词");
    return QStringLiteral("完整格式");
}

// The id and the rule text are written in every case; only the name is optional.
QJsonValue DanmuTemplateSaveRequest::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), id);
    object.insert(QStringLiteral("danmuTemplateElement"), danmuTemplateElement);
    putOptional(object, QStringLiteral("danmuTemplateName"), danmuTemplateName);
    return object;
}

// The name is the one required member, because displayName looks it up and also ends with it when
// nothing else is present.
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

// The built-in labels come first, so DANMU_CONTENT shows as "扣数" whatever desc says. After that
// the first present text is taken, even if it is empty. The table is built once, on the first
// call, and matches names by exact letter case.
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
    if (desc)
        return *desc;
    if (remark)
        return *remark;
    return name;
}

// All three members are required, in contrast to DanmuRule, where absent ones are filled in.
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

// Throws JsonDecodeError where DanmuTemplateItem::rules would return an empty list, so callers
// have to handle it. Empty text is a parse error too, not an empty list.
QList<MappingEntry> MappingGroup::entriesFromJsonText(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(JsonDecodeError::Kind::dataCorrupted, QStringLiteral("Array"),
                              QStringLiteral("The given data was not valid JSON."));
    // Well-formed JSON with an object at the top gets its own error, separate from broken syntax.
    if (!document.isArray())
        throw JsonDecodeError::typeMismatch(QStringLiteral("Array"));
    return decodeArray<MappingEntry>(document.array(), &MappingEntry::fromJson);
}

// The counterpart of entriesFromJsonText, producing the entries as one text.
QString MappingSaveRequest::entriesJsonText(const QList<MappingEntry> &entries)
{
    return compactArrayText(entries);
}

QJsonValue MappingSaveRequest::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), id);
    object.insert(QStringLiteral("danmuMappingName"), danmuMappingName);
    object.insert(QStringLiteral("danmuMappingElement"), danmuMappingElement);
    return object;
}
