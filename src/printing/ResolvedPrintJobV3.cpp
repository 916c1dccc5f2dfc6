/*
 * Turns a print job into JSON and back, and checks its values. Decoding looks only at presence and
 * JSON type; ranges and permitted words wait for validated, so a decoded job has to pass through
 * it before its sizes and policies can be relied on. The job reader hands the label and each
 * element to their own readers, and the first bad field ends the decoding with an exception.
 * Writing leaves unset optionals out, which the readers turn back into nullopt.
 */
#include "ResolvedPrintJobV3.h"

#include "core/FlexibleValues.h"
#include "printing/PrintEngineError.h"
#include "printing/PrinterProfile.h"
#include "printing/PrintingJson.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace PrintingJson;

namespace {
// Both texts go with the same 64-bit parsing; only the wording of the error differs.
const QString kInt64Description = QStringLiteral("Expected a 64-bit integer or an integer string.");
const QString kIntDescription = QStringLiteral("Expected an integer or an integer string.");

// Takes a JSON integer or a string that FlexibleInt::parseInteger can read. Everything else,
// including a missing key, a null and 1.5, ends in the same dataCorrupted error, unlike integer,
// which reports those three as different kinds.
qint64 tolerant(const QJsonObject &o, const QString &key, const QString &description)
{
    const auto it = o.constFind(key);
    if (it != o.constEnd()) {
        if (const auto number = exactInteger(*it))
            return *number;
        if (it->isString())
            if (const auto parsed = FlexibleInt::parseInteger(it->toString()))
                return *parsed;
    }
    dataCorrupted(key, description);
}

std::optional<qint64> optTolerant(const QJsonObject &o, const QString &key, const QString &description)
{
    // Must come first: tolerant throws for an absent or null key, which here just means no value.
    if (!has(o, key))
        return std::nullopt;
    return tolerant(o, key, description);
}

[[noreturn]] void invalid(const QString &message) { throw PrintEngineError::invalidJob(message); }
} // namespace

// Looks at UTF-16 units, so a character beyond ASCII fails on its first unit, surrogates included.
// Empty text passes, as the loop finds nothing to refuse.
bool ResolvedPrintElementV3::isSafeASCII(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u > 0x7E || u == u'"' || u == u'\\')
            return false;
    }
    return true;
}

ResolvedPrintLabelV3 ResolvedPrintLabelV3::fromJson(const QJsonValue &json)
{
    const QJsonObject o = object(json);
    ResolvedPrintLabelV3 l;
    l.widthUm = tolerant(o, QStringLiteral("widthUm"), kInt64Description);
    l.heightUm = tolerant(o, QStringLiteral("heightUm"), kInt64Description);
    // Read strictly, like density and copies: the string "180" throws here, although the sizes may
    // arrive as strings.
    l.rotation = integer(o, QStringLiteral("rotation"));
    l.mediaType = optString(o, QStringLiteral("mediaType"));
    l.gapUm = optTolerant(o, QStringLiteral("gapUm"), kInt64Description);
    l.gapOffsetUm = optTolerant(o, QStringLiteral("gapOffsetUm"), kInt64Description);
    l.density = optInteger(o, QStringLiteral("density"));
    l.copies = optInteger(o, QStringLiteral("copies"));
    return l;
}

QJsonValue ResolvedPrintLabelV3::toJson() const
{
    QJsonObject o{{QStringLiteral("widthUm"), widthUm}, {QStringLiteral("heightUm"), heightUm},
                  {QStringLiteral("rotation"), rotation}};
    if (mediaType)
        o.insert(QStringLiteral("mediaType"), *mediaType);
    // Tests presence, not value: a gap of 0 is still written, while an unset one leaves no key at
    // all.
    if (gapUm)
        o.insert(QStringLiteral("gapUm"), *gapUm);
    if (gapOffsetUm)
        o.insert(QStringLiteral("gapOffsetUm"), *gapOffsetUm);
    if (density)
        o.insert(QStringLiteral("density"), *density);
    if (copies)
        o.insert(QStringLiteral("copies"), *copies);
    return o;
}

ResolvedPrintElementV3 ResolvedPrintElementV3::fromJson(const QJsonValue &json)
{
    const QJsonObject o = object(json);
    ResolvedPrintElementV3 e;
    e.id = string(o, QStringLiteral("id"));
    e.type = string(o, QStringLiteral("type"));
    e.text = string(o, QStringLiteral("text"));
    // The spelling xum is read when xUm is absent, and yum likewise below. The choice rests on the
    // key alone: an xUm holding null is still chosen and throws, even beside a readable xum.
    // toJson writes only xUm and yUm.
    e.xUm = tolerant(o, o.contains(QStringLiteral("xUm")) ? QStringLiteral("xUm") : QStringLiteral("xum"), kInt64Description);
    e.yUm = tolerant(o, o.contains(QStringLiteral("yUm")) ? QStringLiteral("yUm") : QStringLiteral("yum"), kInt64Description);
    e.fontSizeUm = tolerant(o, QStringLiteral("fontSizeUm"), kInt64Description);
    e.maxWidthUm = optTolerant(o, QStringLiteral("maxWidthUm"), kInt64Description);
    e.maxHeightUm = optTolerant(o, QStringLiteral("maxHeightUm"), kInt64Description);
    e.rotation = optInteger(o, QStringLiteral("rotation"));
    e.bold = optBool(o, QStringLiteral("bold"));
    e.mirror = optBool(o, QStringLiteral("mirror"));
    e.align = optString(o, QStringLiteral("align"));
    e.renderPolicy = string(o, QStringLiteral("renderPolicy"));
    return e;
}

QJsonValue ResolvedPrintElementV3::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("type"), type},
                  {QStringLiteral("text"), text},
                  {QStringLiteral("xUm"), xUm},
                  {QStringLiteral("yUm"), yUm},
                  {QStringLiteral("fontSizeUm"), fontSizeUm},
                  {QStringLiteral("renderPolicy"), renderPolicy}};
    if (maxWidthUm)
        o.insert(QStringLiteral("maxWidthUm"), *maxWidthUm);
    if (maxHeightUm)
        o.insert(QStringLiteral("maxHeightUm"), *maxHeightUm);
    if (rotation)
        o.insert(QStringLiteral("rotation"), *rotation);
    if (bold)
        o.insert(QStringLiteral("bold"), *bold);
    if (mirror)
        o.insert(QStringLiteral("mirror"), *mirror);
    if (align)
        o.insert(QStringLiteral("align"), *align);
    return o;
}

ResolvedPrintJobV3 ResolvedPrintJobV3::fromJson(const QJsonValue &json)
{
    const QJsonObject o = object(json);
    ResolvedPrintJobV3 j;
    j.schemaVersion = integer(o, QStringLiteral("schemaVersion"));
    j.jobId = string(o, QStringLiteral("jobId"));
    j.templateId = optString(o, QStringLiteral("templateId"));
    // The one tolerant number of the job itself; schemaVersion and preferredDpi must be JSON
    // numbers.
    j.templateVersion = optTolerant(o, QStringLiteral("templateVersion"), kIntDescription);
    j.fontAssetVersion = string(o, QStringLiteral("fontAssetVersion"));
    j.preferredInstructionType = optString(o, QStringLiteral("preferredInstructionType"));
    j.preferredDpi = optInteger(o, QStringLiteral("preferredDpi"));
    j.sourceOrderNameId = optString(o, QStringLiteral("sourceOrderNameId"));
    // required runs inside the lambda, so an absent or null label throws from within nested, just
    // as a bad field of the label does.
    j.label = nested(QStringLiteral("label"), [&] { return ResolvedPrintLabelV3::fromJson(required(o, QStringLiteral("label"))); });
    j.elements = list<ResolvedPrintElementV3>(o, QStringLiteral("elements"), &ResolvedPrintElementV3::fromJson);
    return j;
}

QJsonValue ResolvedPrintJobV3::toJson() const
{
    // This name hides the list reader of PrintingJson for the rest of the function.
    QJsonArray list;
    for (const auto &e : elements)
        list.append(e.toJson());
    QJsonObject o{{QStringLiteral("schemaVersion"), schemaVersion},
                  {QStringLiteral("jobId"), jobId},
                  {QStringLiteral("fontAssetVersion"), fontAssetVersion},
                  {QStringLiteral("label"), label.toJson()},
                  {QStringLiteral("elements"), list}};
    if (templateId)
        o.insert(QStringLiteral("templateId"), *templateId);
    if (templateVersion)
        o.insert(QStringLiteral("templateVersion"), *templateVersion);
    if (preferredInstructionType)
        o.insert(QStringLiteral("preferredInstructionType"), *preferredInstructionType);
    if (preferredDpi)
        o.insert(QStringLiteral("preferredDpi"), *preferredDpi);
    if (sourceOrderNameId)
        o.insert(QStringLiteral("sourceOrderNameId"), *sourceOrderNameId);
    return o;
}

// Runs the checks in a fixed order and throws at the first that fails, so one problem is reported
// at a time. The result is a plain copy: trimming, upper-casing and language lookup below serve
// the tests alone and change no field.
ResolvedPrintJobV3 ResolvedPrintJobV3::validated() const
{
    if (schemaVersion != 1)
        throw PrintEngineError::unsupportedSchema(schemaVersion);
    if (trimmedUnicode(jobId).isEmpty())
        invalid(QStringLiteral("jobId 不能为空"));
    if (fontAssetVersion != kFontAssetVersion)
        invalid(QStringLiteral("客户端缺少字体资源版本：") + fontAssetVersion);
    // Unset options pass. The instruction type need not be an exact raw value, only a name the
    // lenient reader recognizes.
    if ((templateVersion && *templateVersion < 1)
        || (preferredInstructionType && !printerInstructionLanguageNormalized(preferredInstructionType))
        || (preferredDpi && *preferredDpi != 200 && *preferredDpi != 203 && *preferredDpi != 300 && *preferredDpi != 600))
        invalid(QStringLiteral("打印任务协议参数无效"));
    // From 1 mm to 1 m a side, both ends included. At 203 dpi that is 8 to 7992 dots: 1000 × 203 ÷
    // 25400 = 7.99 and 1000000 × 203 ÷ 25400 = 7992.1.
    if (label.widthUm < 1000 || label.widthUm > 1'000'000 || label.heightUm < 1000 || label.heightUm > 1'000'000)
        invalid(QStringLiteral("标签物理尺寸无效"));
    if (label.rotation != 0 && label.rotation != 180)
        invalid(QStringLiteral("只支持 0° 或 180° 标签旋转"));
    static const QStringList media{QStringLiteral("GAP"), QStringLiteral("BLACK_MARK"), QStringLiteral("CONTINUOUS")};
    // Letter case is ignored for the media type, so "gap" passes. The limits themselves are
    // accepted: a gap of 0, density 0 and 15, copies 1 and 999.
    if ((label.gapUm && *label.gapUm < 0) || (label.mediaType && !media.contains(label.mediaType->toUpper()))
        || (label.density && (*label.density < 0 || *label.density > 15))
        || (label.copies && (*label.copies < 1 || *label.copies > 999)))
        invalid(QStringLiteral("标签介质参数无效"));
    // A job without elements passes, since the loop has nothing to test.
    for (const auto &e : elements) {
        // Each optional is tested for a value before it is read, as reading an unset one is
        // undefined; unset ones pass. align and renderPolicy are compared with case, so "Left"
        // fails. The largest font size, 200000, is 200 mm.
        const bool ok = !e.id.isEmpty() && !e.type.isEmpty() && e.xUm >= 0 && e.yUm >= 0 && e.fontSizeUm >= 1
            && e.fontSizeUm <= 200'000 && (!e.maxWidthUm || *e.maxWidthUm >= 1) && (!e.maxHeightUm || *e.maxHeightUm >= 1)
            && (!e.rotation || *e.rotation == 0 || *e.rotation == 180)
            && (!e.align || *e.align == QLatin1String("left") || *e.align == QLatin1String("center")
                || *e.align == QLatin1String("right"))
            && (e.renderPolicy == QLatin1String("BITMAP_REQUIRED") || e.renderPolicy == QLatin1String("NATIVE_ASCII_ALLOWED"));
        if (!ok)
            invalid(QStringLiteral("标签元素参数无效"));
    }
    return *this;
}
