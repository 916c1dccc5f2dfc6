/*
 * Reads settings records from JSON, builds the bodies that save them, and takes tag layouts from
 * stored text to print. A layout comes from parse() or starter(), can be filtered by forLiveType()
 * or rounded by atPrintedSize(), which both return a copy, and goes back to text through
 * jsonString(). Keys the code does not know travel along in extra, where the output mode is kept
 * too. The fromJson readers let JsonDecodeError escape, while parse() and ranges() catch it and
 * give an empty result.
 */
#include "SettingsModels.h"

#include "JsonReaders.h"
#include "LiveType.h"
#include "ConfigurationIDList.h"
#include "api/APIError.h"
#include "core/ExactJsonBody.h"

#include <QJsonDocument>
#include <cmath>
#include <QSet>

using namespace JsonReaders;

const QString unreadableLayoutMessage = QStringLiteral("标签布局无法读取，请重新设计后再保存");

namespace {
const QString kOutputModeKey = QStringLiteral("desktopOutputMode");

// Collects the members no field reader handles, so that a later write can put them back. A value
// that fails to convert ends the whole read, not just that member.
QMap<QString, JSONValue> readExtra(const QJsonObject &object, const QSet<QString> &known)
{
    QMap<QString, JSONValue> extra;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (known.contains(it.key()))
            continue;
        try {
            extra.insert(it.key(), JSONValue::fromJson(it.value()));
        } catch (JsonDecodeError &error) {
            // Adds the member's name to the error on its way up, so the final error tells which
            // key failed.
            error.prependKey(it.key());
            throw;
        }
    }
    return extra;
}

// Has to cover the keys that TagElement::fromJson() reads. A key read there but missing here would
// be held twice, as a field and in extra, and the stale copy in extra would still count when
// layouts are compared.
const QSet<QString> &knownElementKeys()
{
    static const QSet<QString> keys{QStringLiteral("tagElementType"), QStringLiteral("elementKey"),
                                    QStringLiteral("elementValue"),   QStringLiteral("x"),
                                    QStringLiteral("y"),              QStringLiteral("fontSize"),
                                    QStringLiteral("bond"),           QStringLiteral("mirrorImage"),
                                    QStringLiteral("align")};
    return keys;
}

const QSet<QString> &knownLayoutKeys()
{
    static const QSet<QString> keys{QStringLiteral("tagWidth"),        QStringLiteral("tagHeight"),
                                    QStringLiteral("dpi"),             QStringLiteral("instructionType"),
                                    QStringLiteral("rotate"),          QStringLiteral("elements")};
    return keys;
}

// The members of a JSON object read from its text that are not among the known keys.
QMap<QString, JSONValue> exactExtra(const JSONValue &object, const QSet<QString> &known)
{
    // Works on a copy, because parse() goes on reading the same object after taking the extras.
    QMap<QString, JSONValue> extra = object.object();
    extra.removeIf([&](const auto &it) { return known.contains(it.key()); });
    return extra;
}

// The known fields (Qt values from our own doubles and texts) over the unknown keys read from text.
QMap<QString, JSONValue> withExactExtra(const QJsonObject &fields, QMap<QString, JSONValue> members)
{
    for (auto it = fields.begin(); it != fields.end(); ++it)
        members.insert(it.key(), JSONValue::fromJson(it.value()));
    return members;
}

// The known keys of an object read from text, as Qt values for the shared field readers; a value
// that is not an object goes as it is, so that reading it fails as before.
QJsonValue knownPart(const JSONValue &value, const QSet<QString> &known)
{
    if (value.kind() != JSONValue::Kind::object)
        return value.toJson();
    QJsonObject object;
    // Unknown members are skipped before conversion to Qt values, so their digits are not put at
    // risk; exactExtra() picks them up from the same object.
    for (auto it = value.object().begin(); it != value.object().end(); ++it) {
        if (known.contains(it.key()))
            object.insert(it.key(), it.value().toJson());
    }
    return object;
}

// Numbers pass through Qt values here, so long ones can lose digits. jsonString() uses
// withExactExtra() to avoid that.
QJsonObject writeExtra(const QMap<QString, JSONValue> &extra)
{
    QJsonObject object;
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value().toJson());
    return object;
}

// A flag that never fails: a boolean, or the lenient integer 1.
bool lenientFlag(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isBool())
        return value.toBool();
    return FlexibleInt::fromJson(value).value == 1;
}
} // namespace

TagElement TagElement::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    TagElement e;
    e.tagElementType = optionalString(o, QStringLiteral("tagElementType")).value_or(e.tagElementType);
    e.elementKey = optionalString(o, QStringLiteral("elementKey")).value_or(QString());
    e.elementValue = optionalString(o, QStringLiteral("elementValue")).value_or(QString());
    // Stays unset when missing instead of getting a default, so elementFields() can leave the key
    // out again.
    e.align = optionalString(o, QStringLiteral("align"));
    e.x = optionalNumber(o, QStringLiteral("x")).value_or(0);
    e.y = optionalNumber(o, QStringLiteral("y")).value_or(0);
    e.fontSize = optionalNumber(o, QStringLiteral("fontSize")).value_or(12);
    e.bond = lenientFlag(o, QStringLiteral("bond"));
    e.mirrorImage = lenientFlag(o, QStringLiteral("mirrorImage"));
    e.extra = readExtra(o, knownElementKeys());
    return e;
}

namespace {
QJsonObject elementFields(const TagElement &e)
{
    QJsonObject o;
    o.insert(QStringLiteral("tagElementType"), e.tagElementType);
    o.insert(QStringLiteral("elementKey"), e.elementKey);
    o.insert(QStringLiteral("elementValue"), e.elementValue);
    o.insert(QStringLiteral("x"), e.x);
    o.insert(QStringLiteral("y"), e.y);
    o.insert(QStringLiteral("fontSize"), e.fontSize);
    o.insert(QStringLiteral("bond"), e.bond);
    o.insert(QStringLiteral("mirrorImage"), e.mirrorImage);
    if (e.align)
        o.insert(QStringLiteral("align"), *e.align);
    return o;
}

// Known fields win over an unknown key of the same name.
QJsonObject merged(QJsonObject base, const QJsonObject &fields)
{
    for (auto it = fields.begin(); it != fields.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}
} // namespace

QJsonValue TagElement::toJson() const { return merged(writeExtra(extra), elementFields(*this)); }

// The type may be a name in either case or the code "10", so forLiveType() and
// containsCommentUsername() both ask here instead of comparing types themselves.
bool TagElement::isUsernameElement() const
{
    const QString upper = tagElementType.toUpper();
    return upper == u"DANMU_USERNAME" || upper == u"10";
}

TagLayout TagLayout::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    TagLayout layout;
    layout.tagWidth = optionalNumber(o, QStringLiteral("tagWidth")).value_or(40);
    layout.tagHeight = optionalNumber(o, QStringLiteral("tagHeight")).value_or(20);
    layout.dpi = optionalInteger(o, QStringLiteral("dpi")).value_or(203);
    layout.instructionType = optionalString(o, QStringLiteral("instructionType")).value_or(QStringLiteral("TSPL"));
    layout.rotate = optionalInteger(o, QStringLiteral("rotate")).value_or(0);
    layout.elements = optionalList<TagElement>(o, QStringLiteral("elements"), &TagElement::fromJson)
                          .value_or(QList<TagElement>());
    layout.extra = readExtra(o, knownLayoutKeys());
    return layout;
}

namespace {
// Every known field but the elements.
QJsonObject layoutFields(const TagLayout &l)
{
    // The elements are left to the callers because toJson() needs them as Qt values and
    // jsonString() as exact ones.
    QJsonObject o;
    o.insert(QStringLiteral("tagWidth"), l.tagWidth);
    o.insert(QStringLiteral("tagHeight"), l.tagHeight);
    o.insert(QStringLiteral("dpi"), l.dpi);
    o.insert(QStringLiteral("instructionType"), l.instructionType);
    o.insert(QStringLiteral("rotate"), l.rotate);
    return o;
}
} // namespace

QJsonValue TagLayout::toJson() const
{
    QJsonObject o = merged(writeExtra(extra), layoutFields(*this));
    QJsonArray list;
    for (const auto &element : elements)
        list.append(element.toJson());
    // Set after the merge so that the real list replaces whatever extra may hold under the same
    // name.
    o.insert(QStringLiteral("elements"), list);
    return o;
}

TagLayout TagLayout::empty() { return {}; }

// Does not let decode errors out. No text gives a plain empty layout, and text that reads gives
// the design with old captions renamed. Text that neither reader can take gives an empty layout
// marked so that jsonString() will not save it over the original.
TagLayout TagLayout::parse(const std::optional<QString> &text)
{
    if (!text)
        return empty();
    TagLayout unreadable;
    // Blank text is simply no layout; anything else that fails to read must not be saved over.
    unreadable.m_unreadable = !trimmedUnicode(*text).isEmpty();
    try {
        // Read from the text so that unknown keys keep every digit of their numbers; the known
        // keys are then read by the same rules as any answer.
        const JSONValue parsed = JSONValue::parse(*text);
        if (parsed.kind() != JSONValue::Kind::object)
            return unreadable;
        // An elements member that is not an array stays in known as it is, so fromJson() decides
        // about it rather than this method.
        QJsonObject known = knownPart(parsed, knownLayoutKeys()).toObject();
        const auto elements = parsed.object().constFind(QStringLiteral("elements"));
        if (elements != parsed.object().constEnd() && elements->kind() == JSONValue::Kind::array) {
            QJsonArray list;
            for (const JSONValue &element : elements->array())
                list.append(knownPart(element, knownElementKeys()));
            known.insert(QStringLiteral("elements"), list);
        }
        TagLayout layout = fromJson(known);
        // fromJson() saw only known keys and left extra empty, so the exact members have to be put
        // in after it; set earlier, they would be lost.
        layout.extra = exactExtra(parsed, knownLayoutKeys());
        if (elements != parsed.object().constEnd() && elements->kind() == JSONValue::Kind::array) {
            // fromJson read every element of this array, so the two lists line up.
            for (qsizetype i = 0; i < layout.elements.size() && i < elements->array().size(); ++i)
                layout.elements[i].extra = exactExtra(elements->array().at(i), knownElementKeys());
        }
        layout.normalizeLegacyElementLabels();
        return layout;
    } catch (const JsonDecodeError &) {
        // Not JSON, or a number the decimal type cannot hold: Qt's reader still takes such a
        // number in a known key (an x of 1e-200), and fails the same way elsewhere.
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return unreadable;
    try {
        TagLayout layout = fromJson(document.object());
        layout.normalizeLegacyElementLabels();
        return layout;
    } catch (const JsonDecodeError &) {
        // The JSON is sound but a field in it is not, for example an element that is a plain text.
        // The mark keeps the stored text from being overwritten.
        return unreadable;
    }
}

// Builds a first design with four elements. title can turn each caption into another text, such as
// a translation; an empty function is allowed and leaves the captions as written here.
TagLayout TagLayout::starter(const std::function<QString(const QString &)> &title)
{
    TagLayout layout;
    layout.tagHeight = 30;
    auto element = [&title](const char *type, const QString &key, const QString &value, double x, double y, double size) {
        TagElement e;
        e.tagElementType = QString::fromLatin1(type);
        // The test of title comes first because calling an empty std::function throws. The TIME
        // element has no caption, so title is called three times and is not asked about an empty
        // text.
        e.elementKey = title && !key.isEmpty() ? title(key) : key;
        e.elementValue = value;
        e.x = x;
        e.y = y;
        e.fontSize = size;
        e.align = QStringLiteral("left");
        return e;
    };
    layout.elements = {
        element("UNIQUE_NUMBER", QStringLiteral("用户编号"), QStringLiteral("1"), 0, 0.1, 40),
        element("DANMU_NICKNAME", QStringLiteral("昵称"), QStringLiteral("nimbrel"), 0, 0.4, 35),
        element("DANMU_CONTENT", QStringLiteral("价格"), QStringLiteral("9.9"), 0, 0.595, 35),
        element("TIME", QString(), QStringLiteral("2026-01-01 12:00:00"), 0.14, 0.845, 24),
    };
    return layout;
}

QString TagLayout::jsonString() const
{
    // An unreadable stored layout shows as an empty label; saving that would destroy the original.
    // Only a real design (an element, or a label size) lifts the refusal: a set output mode or
    // other extra keys alone still save an empty label over it.
    if (m_unreadable && elements.isEmpty() && tagWidth == empty().tagWidth && tagHeight == empty().tagHeight)
        throw SettingsValidationError(unreadableLayoutMessage);
    // Declared outside the try because either writer may fill it, and the UTF-8 check below has to
    // cover both.
    QString text;
    try {
        // Keys in ascending order at every level; unknown keys written back with their digits.
        QMap<QString, JSONValue> root = withExactExtra(layoutFields(*this), extra);
        QList<JSONValue> list;
        list.reserve(elements.size());
        for (const auto &element : elements)
            list.append(JSONValue::fromObject(withExactExtra(elementFields(element), element.extra)));
        // Inserted last so that the current elements win over an elements key in extra.
        root.insert(QStringLiteral("elements"), JSONValue::fromArray(std::move(list)));
        text = JSONValue::fromObject(std::move(root)).toJsonText();
    } catch (const JsonDecodeError &) {
        // A size set in code beyond the decimal type (1e300): Qt's writer takes it as a double.
        text = QString::fromUtf8(QJsonDocument(toJson().toObject()).toJson(QJsonDocument::Compact));
    }
    // A lone surrogate cannot be stored as UTF-8.
    if (QString::fromUtf8(text.toUtf8()) != text)
        throw SettingsValidationError(QStringLiteral("标签模板序列化失败"));
    return text;
}

// Rounds to the nearest whole number, with halves going away from zero: 40.4 gives 40, 40.5 gives
// 41 and -2.5 gives -3. NaN, infinities and values outside the qint64 range give nothing, so
// callers have to handle an empty result.
std::optional<qint64> TagLayout::wholeMillimetres(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = std::round(value);
    // 2^63 itself does not fit; every double below it does.
    constexpr double limit = 9223372036854775808.0;
    // The two ends differ on purpose: -2^63 is the smallest qint64 and passes, while 2^63 is one
    // above the largest and is turned away.
    if (rounded >= limit || rounded < -limit)
        return std::nullopt;
    // Needs the checks above, since converting a double that does not fit the integer type is
    // undefined behaviour.
    return static_cast<qint64>(rounded);
}

// Gives a copy whose label size is in whole units: 40.4 by 29.6 becomes 40 by 30. Width and height
// are treated separately, and one that cannot be rounded keeps its value. Elements are left as
// they are.
TagLayout TagLayout::atPrintedSize() const
{
    TagLayout printed = *this;
    if (const auto width = wholeMillimetres(tagWidth))
        printed.tagWidth = double(*width);
    if (const auto height = wholeMillimetres(tagHeight))
        printed.tagHeight = double(*height);
    return printed;
}

TagLayout TagLayout::forLiveType(const std::optional<QString> &liveType) const
{
    // Facebook comments carry no user name to print.
    if (!liveType || LiveType::fromCodeOrKey(*liveType) != LiveType::facebook)
        return *this;
    // The copy keeps extra and with it the output mode, so the filtered layout prints the same
    // way.
    TagLayout copy = *this;
    copy.elements.removeIf([](const TagElement &e) { return e.isUsernameElement(); });
    return copy;
}

PrinterOutputMode TagLayout::outputMode() const
{
    const auto it = extra.constFind(kOutputModeKey);
    if (it == extra.constEnd() || it->kind() != JSONValue::Kind::string)
        return PrinterOutputMode::standard;
    if (it->string() == u"WHOLE_PAGE")
        return PrinterOutputMode::wholePage;
    if (it->string() == u"BANDED_PAGE")
        return PrinterOutputMode::bandedPage;
    return PrinterOutputMode::standard;
}

// Writes one of three names into extra, replacing an earlier one, so jsonString() saves the choice
// with no further step. A name changed here has to change in outputMode() too, or it would read
// back as standard.
void TagLayout::setOutputMode(PrinterOutputMode mode)
{
    const char *name = mode == PrinterOutputMode::wholePage    ? "WHOLE_PAGE"
                       : mode == PrinterOutputMode::bandedPage ? "BANDED_PAGE"
                                                                     : "STANDARD";
    extra.insert(kOutputModeKey, JSONValue::fromString(QString::fromLatin1(name)));
}

// False when there are no elements, and also for what forLiveType() returns for Facebook.
bool TagLayout::containsCommentUsername() const
{
    return std::any_of(elements.begin(), elements.end(), [](const auto &e) { return e.isUsernameElement(); });
}

// Renames two old captions and leaves others alone. Running it twice changes nothing more, since
// neither new caption is itself a match. The element type has to match exactly, case included.
void TagLayout::normalizeLegacyElementLabels()
{
    for (auto &e : elements) {
        const QString caption = trimmedUnicode(e.elementKey);
        if (e.tagElementType == u"DANMU_NICKNAME" && caption == u"弹幕昵称")
            e.elementKey = QStringLiteral("昵称");
        else if (e.tagElementType == u"DANMU_CONTENT" && caption == u"弹幕内容")
            e.elementKey = QStringLiteral("扣数");
    }
}

// Compares the design and its extra keys but not the unreadable mark. Sizes are compared as exact
// doubles, so 40 and 40.4 differ even though both print at 40.
bool TagLayout::operator==(const TagLayout &o) const
{
    return tagWidth == o.tagWidth && tagHeight == o.tagHeight && dpi == o.dpi &&
           instructionType == o.instructionType && rotate == o.rotate && elements == o.elements && extra == o.extra;
}

TagTemplateDetail TagTemplateDetail::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    return {optionalString(o, QStringLiteral("id")), optionalString(o, QStringLiteral("templateName")),
            optionalString(o, QStringLiteral("tagTemplateName")), optionalString(o, QStringLiteral("userId")),
            optionalString(o, QStringLiteral("templateLayout"))};
}

// A templateName that is present wins even when it is an empty text; tagTemplateName is used only
// when it is missing.
QString TagTemplateDetail::displayName() const
{
    return templateName ? *templateName : tagTemplateName.value_or(QString());
}

// templateLayout goes out as one string holding JSON, the form jsonString() returns, not as a
// nested object.
QJsonValue TagTemplateSaveRequest::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("templateName"), templateName},
                       {QStringLiteral("userId"), userId},
                       {QStringLiteral("templateLayout"), templateLayout}};
}

std::optional<RoomPrintSpeedMode> printSpeedModeFromRaw(std::optional<qint64> raw)
{
    // Has to run before the cast below, which would accept 3 and yield a value that is none of the
    // three modes.
    if (!raw || *raw < 0 || *raw > 2)
        return std::nullopt;
    return RoomPrintSpeedMode(*raw);
}

QList<RoomPrintSpeedMode> allPrintSpeedModes()
{
    return {RoomPrintSpeedMode::fast, RoomPrintSpeedMode::stable, RoomPrintSpeedMode::common};
}

// Missing members stay unset, so the resolving methods and not this reader choose what to use
// instead.
RoomSetting RoomSetting::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    RoomSetting s;
    s.id = optionalString(o, QStringLiteral("id"));
    s.updatedTime = optionalString(o, QStringLiteral("updatedTime"));
    s.firstOrderPostage = flexibleDecimal(o, QStringLiteral("firstOrderPostage"));
    s.freePostage = flexibleDecimal(o, QStringLiteral("freePostage"));
    s.freePostageCount = flexibleInt(o, QStringLiteral("freePostageCount"));
    s.templateId = optionalString(o, QStringLiteral("templateId"));
    s.templateLayout = optionalString(o, QStringLiteral("templateLayout"));
    s.danmuTemplate = optionalString(o, QStringLiteral("danmuTemplate"));
    s.danmuTemplateIds = StringListValue::optionalIn(o, QStringLiteral("danmuTemplateIds"));
    s.danmuMapping = optionalString(o, QStringLiteral("danmuMapping"));
    s.danmuMappingIds = StringListValue::optionalIn(o, QStringLiteral("danmuMappingIds"));
    s.printMode = flexibleInt(o, QStringLiteral("printMode"));
    return s;
}

// A missing list is passed as an empty one, so the resolver sees no difference between the two;
// the text goes along as the fallback.
QStringList RoomSetting::resolvedCommentTemplateIds() const
{
    return ConfigurationIDList::resolveWithTextFallback(danmuTemplateIds.value_or(QStringList()), danmuTemplate);
}

QStringList RoomSetting::resolvedCommentMappingIds() const
{
    return ConfigurationIDList::resolveCanonicalWithDerivedFallback(danmuMapping,
                                                                          danmuMappingIds.value_or(QStringList()));
}

// The mode to print with: 2 gives common, while a missing value or a 3 gives stable.
RoomPrintSpeedMode RoomSetting::resolvedSpeedMode() const
{
    return printSpeedModeFromRaw(printMode).value_or(RoomPrintSpeedMode::stable);
}

// updatedTime goes through putOptional() because it may be unset; the other keys are written
// whatever they hold, empty texts included.
QJsonValue RoomSettingUpdateRequest::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}};
    putOptional(o, QStringLiteral("updatedTime"), updatedTime);
    o.insert(QStringLiteral("danmuMapping"), danmuMapping);
    o.insert(QStringLiteral("danmuTemplate"), danmuTemplate);
    o.insert(QStringLiteral("templateLayout"), templateLayout);
    o.insert(QStringLiteral("templateId"), templateId);
    o.insert(QStringLiteral("firstOrderPostage"),
             firstOrderPostage.isNegative() ? QJsonValue(0) : ExactJsonBody::number(firstOrderPostage));
    o.insert(QStringLiteral("printMode"), printMode);
    return o;
}

bool RoomConfigurationSavePolicy::isConflict(const std::exception &error)
{
    // The pointer form of dynamic_cast gives null for other error types, so they count as no
    // conflict.
    const auto *api = dynamic_cast<const APIError *>(&error);
    if (!api)
        return false;
    if (api->kind() == APIError::Kind::httpStatus)
        return api->statusCode() == 409;
    if (api->kind() == APIError::Kind::business)
        return api->code() == 409;
    return false;
}

// A missing part becomes an empty text, so a range that has only a code still reads.
ShelfRange ShelfRange::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    ShelfRange r;
    r.code = flexibleString(o, QStringLiteral("code")).value_or(QString());
    r.start = flexibleString(o, QStringLiteral("start")).value_or(QString());
    r.end = flexibleString(o, QStringLiteral("end")).value_or(QString());
    return r;
}

QJsonValue ShelfRange::toJson() const
{
    return QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("start"), start}, {QStringLiteral("end"), end}};
}

SortSetting SortSetting::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    SortSetting s;
    s.id = optionalString(o, QStringLiteral("id"));
    s.shelfNumberRange = optionalString(o, QStringLiteral("shelfNumberRange"));
    s.shelfNumberRangeVoList =
        optionalList<ShelfRange>(o, QStringLiteral("shelfNumberRangeVoList"), &ShelfRange::fromJson);
    s.isRefreshIndexNumber = flexibleInt(o, QStringLiteral("isRefreshIndexNumber"));
    return s;
}

QList<ShelfRange> SortSetting::ranges() const
{
    // An empty list does not count as an answer: the text in shelfNumberRange is tried next, and
    // may still give ranges.
    if (shelfNumberRangeVoList && !shelfNumberRangeVoList->isEmpty())
        return *shelfNumberRangeVoList;
    const auto array = shelfNumberRange ? arrayInText(*shelfNumberRange) : std::nullopt;
    if (!array)
        return {};
    try {
        return decodeArray<ShelfRange>(*array, &ShelfRange::fromJson);
    } catch (const JsonDecodeError &) {
        return {};
    }
}

BlacklistSetting BlacklistSetting::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    return {optionalString(o, QStringLiteral("id")), flexibleInt(o, QStringLiteral("isPrintFlag")),
            flexibleInt(o, QStringLiteral("blackLevel"))};
}

// compactArrayText() turns the ranges into text first, because shelfNumberRange is read back as a
// text by SortSetting::fromJson().
QJsonValue SortSettingSaveRequest::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("isRefreshIndexNumber"), isRefreshIndexNumber},
                       {QStringLiteral("shelfNumberRange"), compactArrayText(ranges)}};
}

// All four keys are written on each save, so a value the caller did not set goes out as it stands
// in the struct.
QJsonValue BlacklistSettingSaveRequest::toJson() const
{
    return QJsonObject{{QStringLiteral("userId"), userId},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("isPrintFlag"), isPrintFlag},
                       {QStringLiteral("blackLevel"), blackLevel}};
}
