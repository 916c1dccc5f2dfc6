/*
 * Turns JSON answers into settings records and records back into request bodies. A tag layout
 * takes a longer path than the other records because it is stored as text: parse() reads the text,
 * keeps keys it does not know in extra and marks text it cannot read. jsonString() writes the
 * known fields over those keys and refuses to replace marked text with an empty label. For that
 * round trip to hold, the known-key sets, the readers and the field writers have to agree on the
 * same keys.
 */
#include "NativeSettingsModels.h"

#include "JsonReaders.h"
#include "LiveType.h"
#include "NativeConfigurationIDList.h"
#include "api/APIError.h"
#include "core/ExactJsonBody.h"

#include <QJsonDocument>
#include <QSet>

using namespace JsonReaders;

const QString unreadableLayoutMessage = QStringLiteral("标签布局无法读取，请重新设计后再保存");

namespace {
// The output mode has no field of its own. It lives in the layout's extra map under this key, so
// it travels with the unknown keys through parse() and jsonString().
const QString kOutputModeKey = QStringLiteral("desktopOutputMode");

QMap<QString, NativeJSONValue> readExtra(const QJsonObject &object, const QSet<QString> &known)
{
    QMap<QString, NativeJSONValue> extra;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (known.contains(it.key()))
            continue;
        try {
            extra.insert(it.key(), NativeJSONValue::fromJson(it.value()));
        } catch (JsonDecodeError &error) {
            error.prependKey(it.key());
            throw;
        }
    }
    return extra;
}

// Each key that elementFields() can write has to be listed here. If align were left out, its text
// would also land in extra, and an element whose align was later cleared would still be written
// with the old one.
const QSet<QString> &knownElementKeys()
{
    static const QSet<QString> keys{QStringLiteral("tagElementType"), QStringLiteral("elementKey"),
                                    QStringLiteral("elementValue"),   QStringLiteral("x"),
                                    QStringLiteral("y"),              QStringLiteral("fontSize"),
                                    QStringLiteral("bond"),           QStringLiteral("mirrorImage"),
                                    QStringLiteral("align")};
    return keys;
}

// elements is listed although layoutFields() does not write it; otherwise the whole array would be
// copied into extra as well as into the element list.
const QSet<QString> &knownLayoutKeys()
{
    static const QSet<QString> keys{QStringLiteral("tagWidth"),        QStringLiteral("tagHeight"),
                                    QStringLiteral("dpi"),             QStringLiteral("instructionType"),
                                    QStringLiteral("rotate"),          QStringLiteral("elements")};
    return keys;
}

// The members of a JSON object read from its text that are not among the known keys.
QMap<QString, NativeJSONValue> exactExtra(const NativeJSONValue &object, const QSet<QString> &known)
{
    QMap<QString, NativeJSONValue> extra = object.object();
    extra.removeIf([&](const auto &it) { return known.contains(it.key()); });
    return extra;
}

// The known fields (Qt values from our own doubles and texts) over the unknown keys read from text.
QMap<QString, NativeJSONValue> withExactExtra(const QJsonObject &fields, QMap<QString, NativeJSONValue> members)
{
    // insert() replaces, so a field overwrites a member of the same name. With tagWidth 50 in the
    // fields and 40 among the members, 50 is written.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        members.insert(it.key(), NativeJSONValue::fromJson(it.value()));
    return members;
}

// The known keys of an object read from text, as Qt values for the shared field readers; a value
// that is not an object goes as it is, so that reading it fails as before.
QJsonValue knownPart(const NativeJSONValue &value, const QSet<QString> &known)
{
    if (value.kind() != NativeJSONValue::Kind::object)
        return value.toJson();
    QJsonObject object;
    for (auto it = value.object().begin(); it != value.object().end(); ++it) {
        if (known.contains(it.key()))
            object.insert(it.key(), it.value().toJson());
    }
    return object;
}

QJsonObject writeExtra(const QMap<QString, NativeJSONValue> &extra)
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
    // Reached by whatever is not a boolean, a missing key included. A 1 gives true, while a 0 or a
    // 2 gives false.
    return FlexibleInt::fromJson(value).value == 1;
}
} // namespace

// Needs a JSON object. Missing members take the defaults of a new element, but a member that a
// reader rejects throws, and the layout being read fails with it. The id is not read: each call
// gives the element a fresh one.
NativeTagElement NativeTagElement::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    NativeTagElement e;
    e.tagElementType = optionalString(o, QStringLiteral("tagElementType")).value_or(e.tagElementType);
    e.elementKey = optionalString(o, QStringLiteral("elementKey")).value_or(QString());
    e.elementValue = optionalString(o, QStringLiteral("elementValue")).value_or(QString());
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
QJsonObject elementFields(const NativeTagElement &e)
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

QJsonValue NativeTagElement::toJson() const { return merged(writeExtra(extra), elementFields(*this)); }

// Upper-casing makes the test ignore case, and the code "10" counts as a second spelling of the
// same type. So danmu_username and 10 match, but a value with spaces around it does not.
bool NativeTagElement::isUsernameElement() const
{
    const QString upper = tagElementType.toUpper();
    return upper == u"DANMU_USERNAME" || upper == u"10";
}

// Throws when a field fails to read; parse() catches that and falls back. The defaults repeat
// those in the struct, and jsonString() compares the label size with the struct's, so both places
// have to change together.
NativeTagLayout NativeTagLayout::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    NativeTagLayout layout;
    layout.tagWidth = optionalNumber(o, QStringLiteral("tagWidth")).value_or(40);
    layout.tagHeight = optionalNumber(o, QStringLiteral("tagHeight")).value_or(20);
    layout.dpi = optionalInteger(o, QStringLiteral("dpi")).value_or(203);
    layout.instructionType = optionalString(o, QStringLiteral("instructionType")).value_or(QStringLiteral("TSPL"));
    layout.rotate = optionalInteger(o, QStringLiteral("rotate")).value_or(0);
    layout.elements = optionalList<NativeTagElement>(o, QStringLiteral("elements"), &NativeTagElement::fromJson)
                          .value_or(QList<NativeTagElement>());
    layout.extra = readExtra(o, knownLayoutKeys());
    return layout;
}

namespace {
// Every known field but the elements.
QJsonObject layoutFields(const NativeTagLayout &l)
{
    QJsonObject o;
    o.insert(QStringLiteral("tagWidth"), l.tagWidth);
    o.insert(QStringLiteral("tagHeight"), l.tagHeight);
    o.insert(QStringLiteral("dpi"), l.dpi);
    o.insert(QStringLiteral("instructionType"), l.instructionType);
    o.insert(QStringLiteral("rotate"), l.rotate);
    return o;
}
} // namespace

QJsonValue NativeTagLayout::toJson() const
{
    QJsonObject o = merged(writeExtra(extra), layoutFields(*this));
    QJsonArray list;
    for (const auto &element : elements)
        list.append(element.toJson());
    o.insert(QStringLiteral("elements"), list);
    return o;
}

NativeTagLayout NativeTagLayout::empty() { return {}; }

// Tries the exact reader first and Qt's reader second. Both paths end in fromJson() and the
// caption clean-up. They differ in extra, which keeps full digits on the first path and passes
// through Qt values on the second.
NativeTagLayout NativeTagLayout::parse(const std::optional<QString> &text)
{
    if (!text)
        return empty();
    // Prepared up front because several exits return it. For blank text the flag stays false, so
    // the result is like empty() and can be saved.
    NativeTagLayout unreadable;
    // Blank text is simply no layout; anything else that fails to read must not be saved over.
    unreadable.m_unreadable = !trimmedUnicode(*text).isEmpty();
    try {
        // Read from the text so that unknown keys keep every digit of their numbers; the known
        // keys are then read by the same rules as any answer.
        const NativeJSONValue native = NativeJSONValue::parse(*text);
        // Valid JSON that is not an object, such as [1], will not be one for Qt's reader either,
        // so the second attempt is skipped.
        if (native.kind() != NativeJSONValue::Kind::object)
            return unreadable;
        QJsonObject known = knownPart(native, knownLayoutKeys()).toObject();
        const auto elements = native.object().constFind(QStringLiteral("elements"));
        if (elements != native.object().constEnd() && elements->kind() == NativeJSONValue::Kind::array) {
            QJsonArray list;
            for (const NativeJSONValue &element : elements->array())
                list.append(knownPart(element, knownElementKeys()));
            // Replaces the array with one whose elements hold known keys only, so that fromJson()
            // finds no extras to convert; the exact ones are attached afterwards.
            known.insert(QStringLiteral("elements"), list);
        }
        NativeTagLayout layout = fromJson(known);
        // Has to follow fromJson(), which sets extra itself, to nothing in this case.
        layout.extra = exactExtra(native, knownLayoutKeys());
        if (elements != native.object().constEnd() && elements->kind() == NativeJSONValue::Kind::array) {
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
    // From here the text is read again from the start; nothing of the first attempt is kept.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return unreadable;
    try {
        NativeTagLayout layout = fromJson(document.object());
        layout.normalizeLegacyElementLabels();
        return layout;
    } catch (const JsonDecodeError &) {
        return unreadable;
    }
}

// A first design to edit, 40 wide from the default and 30 high. Each call gives the elements new
// ids, so two starters do not compare equal.
NativeTagLayout NativeTagLayout::starter()
{
    NativeTagLayout layout;
    layout.tagHeight = 30;
    auto element = [](const char *type, const QString &key, const QString &value, double x, double y, double size) {
        NativeTagElement e;
        e.tagElementType = QString::fromLatin1(type);
        e.elementKey = key;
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

// Gives the text to store. It throws in two cases: a marked layout that still looks empty, and
// text that does not survive a trip through UTF-8. After parse() of broken text, raising tagHeight
// from 20 to 30 is enough to make it save, and so is adding one element.
QString NativeTagLayout::jsonString() const
{
    // An unreadable stored layout shows as an empty label; saving that would destroy the original.
    // Only a real design (an element, or a label size) lifts the refusal: a set output mode or
    // other extra keys alone still save an empty label over it.
    if (m_unreadable && elements.isEmpty() && tagWidth == empty().tagWidth && tagHeight == empty().tagHeight)
        throw NativeSettingsValidationError(unreadableLayoutMessage);
    QString text;
    try {
        // Keys in ascending order at every level; unknown keys written back with their digits.
        QMap<QString, NativeJSONValue> root = withExactExtra(layoutFields(*this), extra);
        QList<NativeJSONValue> list;
        list.reserve(elements.size());
        for (const auto &element : elements)
            list.append(NativeJSONValue::fromObject(withExactExtra(elementFields(element), element.extra)));
        root.insert(QStringLiteral("elements"), NativeJSONValue::fromArray(std::move(list)));
        // A failure anywhere in this block discards the partial tree. The fallback then writes the
        // whole layout anew, with its extras going through Qt values.
        text = NativeJSONValue::fromObject(std::move(root)).toJsonText();
    } catch (const JsonDecodeError &) {
        // A size set in code beyond the decimal type (1e300): Qt's writer takes it as a double.
        text = QString::fromUtf8(QJsonDocument(toJson().toObject()).toJson(QJsonDocument::Compact));
    }
    // A lone surrogate cannot be stored as UTF-8.
    if (QString::fromUtf8(text.toUtf8()) != text)
        throw NativeSettingsValidationError(QStringLiteral("标签模板序列化失败"));
    return text;
}

NativeTagLayout NativeTagLayout::forLiveType(const std::optional<QString> &liveType) const
{
    // Facebook comments carry no user name to print.
    if (!liveType || LiveType::fromCodeOrKey(*liveType) != LiveType::facebook)
        return *this;
    NativeTagLayout copy = *this;
    copy.elements.removeIf([](const NativeTagElement &e) { return e.isUsernameElement(); });
    return copy;
}

// An unset key, a value that is not a string and an unknown name all give standard. Names match
// exactly, so whole_page in lower case is standard too.
NativePrinterOutputMode NativeTagLayout::outputMode() const
{
    const auto it = extra.constFind(kOutputModeKey);
    if (it == extra.constEnd() || it->kind() != NativeJSONValue::Kind::string)
        return NativePrinterOutputMode::standard;
    if (it->string() == u"WHOLE_PAGE")
        return NativePrinterOutputMode::wholePage;
    if (it->string() == u"BANDED_PAGE")
        return NativePrinterOutputMode::bandedPage;
    return NativePrinterOutputMode::standard;
}

// The names have to match those outputMode() reads. Standard is written out rather than removed,
// so a layout set to standard differs under == from one that never had the key, though both report
// the same mode.
void NativeTagLayout::setOutputMode(NativePrinterOutputMode mode)
{
    const char *name = mode == NativePrinterOutputMode::wholePage    ? "WHOLE_PAGE"
                       : mode == NativePrinterOutputMode::bandedPage ? "BANDED_PAGE"
                                                                     : "STANDARD";
    extra.insert(kOutputModeKey, NativeJSONValue::fromString(QString::fromLatin1(name)));
}

bool NativeTagLayout::containsDanmuUsername() const
{
    return std::any_of(elements.begin(), elements.end(), [](const auto &e) { return e.isUsernameElement(); });
}

void NativeTagLayout::normalizeLegacyElementLabels()
{
    for (auto &e : elements) {
        // Trimmed for the comparison only: a match is replaced whole, while other captions keep
        // their spaces.
        const QString caption = trimmedUnicode(e.elementKey);
        if (e.tagElementType == u"DANMU_NICKNAME" && caption == u"弹幕昵称")
            e.elementKey = QStringLiteral("昵称");
        else if (e.tagElementType == u"DANMU_CONTENT" && caption == u"弹幕内容")
            e.elementKey = QStringLiteral("扣数");
    }
}

// The unreadable mark is left out, so a layout parsed from broken text equals empty();
// isUnreadable() tells them apart. Elements compare by id too, so two parses of the same text with
// elements are not equal, while a copy is.
bool NativeTagLayout::operator==(const NativeTagLayout &o) const
{
    return tagWidth == o.tagWidth && tagHeight == o.tagHeight && dpi == o.dpi &&
           instructionType == o.instructionType && rotate == o.rotate && elements == o.elements && extra == o.extra;
}

// The values fill the struct in the order its members are declared. All five have the same type,
// so a swap would compile and put texts under the wrong names.
NativeTagTemplateDetail NativeTagTemplateDetail::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    return {optionalString(o, QStringLiteral("id")), optionalString(o, QStringLiteral("templateName")),
            optionalString(o, QStringLiteral("tagTemplateName")), optionalString(o, QStringLiteral("userId")),
            optionalString(o, QStringLiteral("templateLayout"))};
}

QString NativeTagTemplateDetail::displayName() const
{
    return templateName ? *templateName : tagTemplateName.value_or(QString());
}

QJsonValue NativeTagTemplateSaveRequest::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("templateName"), templateName},
                       {QStringLiteral("userId"), userId},
                       {QStringLiteral("templateLayout"), templateLayout}};
}

// The bounds have to match the enum's first and last value: 2 gives common, while 3 and -1 give
// nothing. The check for a missing value comes first because the others read through it.
std::optional<NativeRoomPrintSpeedMode> printSpeedModeFromRaw(std::optional<qint64> raw)
{
    if (!raw || *raw < 0 || *raw > 2)
        return std::nullopt;
    return NativeRoomPrintSpeedMode(*raw);
}

QList<NativeRoomPrintSpeedMode> allPrintSpeedModes()
{
    return {NativeRoomPrintSpeedMode::fast, NativeRoomPrintSpeedMode::stable, NativeRoomPrintSpeedMode::common};
}

NativeRoomSetting NativeRoomSetting::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    NativeRoomSetting s;
    s.id = optionalString(o, QStringLiteral("id"));
    s.updatedTime = optionalString(o, QStringLiteral("updatedTime"));
    s.firstOrderPostage = flexibleDecimal(o, QStringLiteral("firstOrderPostage"));
    s.freePostage = flexibleDecimal(o, QStringLiteral("freePostage"));
    s.freePostageCount = flexibleInt(o, QStringLiteral("freePostageCount"));
    s.templateId = optionalString(o, QStringLiteral("templateId"));
    s.templateLayout = optionalString(o, QStringLiteral("templateLayout"));
    s.danmuTemplate = optionalString(o, QStringLiteral("danmuTemplate"));
    // The ids may come as a list, as text or as both. Each is kept as received, and
    // resolvedDanmuTemplateIds() settles which counts.
    s.danmuTemplateIds = StringListValue::optionalIn(o, QStringLiteral("danmuTemplateIds"));
    s.danmuMapping = optionalString(o, QStringLiteral("danmuMapping"));
    s.danmuMappingIds = StringListValue::optionalIn(o, QStringLiteral("danmuMappingIds"));
    s.printMode = flexibleInt(o, QStringLiteral("printMode"));
    return s;
}

QStringList NativeRoomSetting::resolvedDanmuTemplateIds() const
{
    return NativeConfigurationIDList::resolveWithTextFallback(danmuTemplateIds.value_or(QStringList()), danmuTemplate);
}

// Takes the text first and the list second, the reverse of the template ids, so the two calls
// cannot be swapped for each other.
QStringList NativeRoomSetting::resolvedDanmuMappingIds() const
{
    return NativeConfigurationIDList::resolveCanonicalWithDerivedFallback(danmuMapping,
                                                                          danmuMappingIds.value_or(QStringList()));
}

// Missing and out-of-range values both end as stable: 0 gives fast, 7 gives stable.
NativeRoomPrintSpeedMode NativeRoomSetting::resolvedSpeedMode() const
{
    return printSpeedModeFromRaw(printMode).value_or(NativeRoomPrintSpeedMode::stable);
}

QJsonValue NativeRoomSettingUpdateRequest::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}};
    putOptional(o, QStringLiteral("updatedTime"), updatedTime);
    o.insert(QStringLiteral("danmuMapping"), danmuMapping);
    o.insert(QStringLiteral("danmuTemplate"), danmuTemplate);
    o.insert(QStringLiteral("templateLayout"), templateLayout);
    o.insert(QStringLiteral("templateId"), templateId);
    // A postage of -3.5 is sent as 0; zero or more goes through ExactJsonBody::number().
    o.insert(QStringLiteral("firstOrderPostage"),
             firstOrderPostage.isNegative() ? QJsonValue(0) : ExactJsonBody::number(firstOrderPostage));
    o.insert(QStringLiteral("printMode"), printMode);
    return o;
}

// Tells a save conflict from other failures. 409 counts both as an HTTP status and as the code of
// a business error, and the kind decides which of the two numbers is read.
bool NativeRoomConfigurationSavePolicy::isConflict(const std::exception &error)
{
    const auto *api = dynamic_cast<const APIError *>(&error);
    if (!api)
        return false;
    if (api->kind() == APIError::Kind::httpStatus)
        return api->statusCode() == 409;
    if (api->kind() == APIError::Kind::business)
        return api->code() == 409;
    return false;
}

NativeShelfRange NativeShelfRange::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    NativeShelfRange r;
    r.code = flexibleString(o, QStringLiteral("code")).value_or(QString());
    r.start = flexibleString(o, QStringLiteral("start")).value_or(QString());
    r.end = flexibleString(o, QStringLiteral("end")).value_or(QString());
    return r;
}

QJsonValue NativeShelfRange::toJson() const
{
    return QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("start"), start}, {QStringLiteral("end"), end}};
}

NativeSortSetting NativeSortSetting::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    NativeSortSetting s;
    s.id = optionalString(o, QStringLiteral("id"));
    s.shelfNumberRange = optionalString(o, QStringLiteral("shelfNumberRange"));
    s.shelfNumberRangeVoList =
        optionalList<NativeShelfRange>(o, QStringLiteral("shelfNumberRangeVoList"), &NativeShelfRange::fromJson);
    s.isRefreshIndexNumber = flexibleInt(o, QStringLiteral("isRefreshIndexNumber"));
    return s;
}

// The list wins when it holds something; otherwise the ranges come from the JSON text. The result
// is empty when neither gives any, so a caller cannot tell missing from unreadable.
QList<NativeShelfRange> NativeSortSetting::ranges() const
{
    if (shelfNumberRangeVoList && !shelfNumberRangeVoList->isEmpty())
        return *shelfNumberRangeVoList;
    const auto array = shelfNumberRange ? arrayInText(*shelfNumberRange) : std::nullopt;
    if (!array)
        return {};
    // One entry that fails drops the whole text, not just that entry.
    try {
        return decodeArray<NativeShelfRange>(*array, &NativeShelfRange::fromJson);
    } catch (const JsonDecodeError &) {
        return {};
    }
}

// Filled by position: isPrintFlag and blackLevel have the same type, so swapping them would still
// compile.
NativeBlacklistSetting NativeBlacklistSetting::fromJson(const QJsonValue &json)
{
    const QJsonObject o = requireObject(json);
    return {optionalString(o, QStringLiteral("id")), flexibleInt(o, QStringLiteral("isPrintFlag")),
            flexibleInt(o, QStringLiteral("blackLevel"))};
}

// The ranges are sent as JSON text in shelfNumberRange, the member that ranges() falls back to
// when reading.
QJsonValue NativeSortSettingSaveRequest::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("isRefreshIndexNumber"), isRefreshIndexNumber},
                       {QStringLiteral("shelfNumberRange"), compactArrayText(ranges)}};
}

QJsonValue NativeBlacklistSettingSaveRequest::toJson() const
{
    return QJsonObject{{QStringLiteral("userId"), userId},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("isPrintFlag"), isPrintFlag},
                       {QStringLiteral("blackLevel"), blackLevel}};
}
