/*
 * Holds the conversions around a printer profile: enum values to and from their stored names,
 * loosely written language names, the JSON form of a profile, the stricter rules of the older
 * print settings, and micrometres to dots. Reading a stored name runs through the same toString()
 * that wrote it, so the two directions cannot drift apart. Bad JSON ends in a decode error, while
 * settings that the older printing cannot serve end in a PrintEngineError.
 */
#include "PrinterProfile.h"

#include "PrintEngineError.h"
#include "PrintingJson.h"

#include <QJsonObject>
#include <cmath>

// These names are stored in profile JSON and matched exactly on reading, so changing one makes
// saved profiles unreadable.
QString toString(PrinterInstructionLanguage language)
{
    switch (language) {
    case PrinterInstructionLanguage::tspl: return QStringLiteral("TSPL");
    case PrinterInstructionLanguage::cpcl: return QStringLiteral("CPCL");
    case PrinterInstructionLanguage::escPos: return QStringLiteral("ESC/POS");
    }
    return {};
}

QString toString(PrinterOutputMode mode)
{
    switch (mode) {
    case PrinterOutputMode::standard: return QStringLiteral("STANDARD");
    case PrinterOutputMode::wholePage: return QStringLiteral("WHOLE_PAGE");
    case PrinterOutputMode::bandedPage: return QStringLiteral("BANDED_PAGE");
    }
    return {};
}

QString toString(PrinterConnectionMode mode)
{
    return mode == PrinterConnectionMode::usb ? QStringLiteral("usb") : QStringLiteral("driver");
}

std::optional<PrinterInstructionLanguage> printerInstructionLanguageFromRawValue(const QString &raw)
{
    // Exact and case-sensitive: "cpcl" finds nothing here. A new language must be added to this
    // list, or it could be written but not read back.
    for (auto l : {PrinterInstructionLanguage::tspl, PrinterInstructionLanguage::cpcl, PrinterInstructionLanguage::escPos})
        if (toString(l) == raw)
            return l;
    return std::nullopt;
}

std::optional<PrinterOutputMode> printerOutputModeFromRawValue(const QString &raw)
{
    for (auto m : {PrinterOutputMode::standard, PrinterOutputMode::wholePage, PrinterOutputMode::bandedPage})
        if (toString(m) == raw)
            return m;
    return std::nullopt;
}

std::optional<PrinterConnectionMode> printerConnectionModeFromRawValue(const QString &raw)
{
    for (auto m : {PrinterConnectionMode::usb, PrinterConnectionMode::driver})
        if (toString(m) == raw)
            return m;
    return std::nullopt;
}

// Accepts the spellings in which devices and templates name a language. Case and all characters
// other than letters and digits are dropped before comparing, so "ESC/POS" becomes ESCPOS and
// "tspl-ez" becomes TSPLEZ. Missing or unknown names give no value.
std::optional<PrinterInstructionLanguage> printerInstructionLanguageNormalized(const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    const QString upper = name->trimmed().toUpper();
    QString key;
    for (const QChar c : upper)
        if (c.isLetterOrNumber())
            key += c;
    static const QStringList tspl{QStringLiteral("TSPL"), QStringLiteral("TSPL2"), QStringLiteral("TSPLII"),
                                  QStringLiteral("TSPLEZ"), QStringLiteral("TSC")};
    if (tspl.contains(key))
        return PrinterInstructionLanguage::tspl;
    if (key == QLatin1String("CPCL") || key == QLatin1String("CPCL2"))
        return PrinterInstructionLanguage::cpcl;
    if (key == QLatin1String("ESCPOS"))
        return PrinterInstructionLanguage::escPos;
    return std::nullopt;
}

PrinterProfile PrinterProfile::genericProfile(PrinterInstructionLanguage language,
                                                          std::optional<qint64> preferredDpi)
{
    PrinterProfile p;
    // A missing or unlisted resolution falls back to 203.
    const bool known = preferredDpi && (*preferredDpi == 200 || *preferredDpi == 203 || *preferredDpi == 300 || *preferredDpi == 600);
    p.dpi = known ? *preferredDpi : 203;
    p.language = language;
    // Built from the final dpi, not the requested one, so the id matches the profile: an ESC/POS
    // request for 250 gives "generic-esc/pos-203".
    p.profileId = QStringLiteral("generic-") + toString(language).toLower() + u'-' + QString::number(p.dpi);
    p.chunkSize = 16384;
    p.supportsNativeASCII = false;
    p.outputMode = PrinterOutputMode::standard;
    p.cpclMaxPageWidthDots.reset();
    p.connectionMode = PrinterConnectionMode::usb;
    return p;
}

// Splits a device's command set at separators and reads each piece by the tolerant rule above.
// Missing, blank or wholly unknown text gives no value, so a returned list is never empty.
std::optional<QList<PrinterInstructionLanguage>> PrinterProfile::languagesDeclaredByDevice(const std::optional<QString> &commandSet)
{
    if (!commandSet)
        return std::nullopt;
    const QString text = commandSet->trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Indexed by the enum's numeric value, so the size must cover all languages. It also removes
    // duplicates: "TSPL,TSPL2" yields TSPL once, and the result follows the enum's order, not the
    // device's.
    bool seen[3] = {false, false, false};
    QString piece;
    // Unknown pieces are skipped, so one foreign name does not spoil the others.
    auto flush = [&] {
        if (!piece.isEmpty())
            if (auto l = printerInstructionLanguageNormalized(piece))
                seen[int(*l)] = true;
        piece.clear();
    };
    for (const QChar c : text) {
        // The slash is not a separator, which keeps "ESC/POS" in one piece.
        if (c == u',' || c == u';' || c == u'|' || c == u'+')
            flush();
        else
            piece += c;
    }
    // The last name has no separator after it and would be lost without this.
    flush();
    QList<PrinterInstructionLanguage> result;
    for (int i = 0; i < 3; ++i)
        if (seen[i])
            result.append(PrinterInstructionLanguage(i));
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

namespace {
using PrintingJson::typeMismatch;

// Like PrintingJson::required, with this record's own text for a null value.
QJsonValue required(const QJsonObject &o, const QString &key)
{
    // A missing key and a null value are reported as different errors.
    if (!o.contains(key))
        throw JsonDecodeError(JsonDecodeError::Kind::keyNotFound, key, QStringLiteral("No value associated with key."));
    const QJsonValue v = o.value(key);
    if (v.isNull()) {
        JsonDecodeError error(JsonDecodeError::Kind::valueNotFound, QStringLiteral("value"), QStringLiteral("Found null."));
        // Puts the field's own key in front, so the error path leads through it.
        error.prependKey(key);
        throw error;
    }
    return v;
}

qint64 integerValue(const QJsonValue &v, const QString &key)
{
    if (!v.isDouble())
        typeMismatch(key, QStringLiteral("Int"));
    const double d = v.toDouble();
    // Refuses fractions such as 203.5. The bound lies just below 2^53, up to which a double holds
    // whole numbers exactly, so the conversion loses nothing.
    if (d != std::floor(d) || std::abs(d) > 9.0e15)
        typeMismatch(key, QStringLiteral("Int"));
    return v.toInteger();
}

QString stringValue(const QJsonValue &v, const QString &key)
{
    if (!v.isString())
        typeMismatch(key, QStringLiteral("String"));
    return v.toString();
}
} // namespace

// Reads the form toJson() writes. All fields except cpclMaxPageWidthDots must be present with the
// right type. Numbers are checked for being whole but not for their range; PageGeometry::resolve()
// refuses a dpi outside 1 to 1200 when a job is encoded.
PrinterProfile PrinterProfile::fromJson(const QJsonValue &json)
{
    const QJsonObject o = PrintingJson::object(json);
    PrinterProfile p;
    p.profileId = stringValue(required(o, QStringLiteral("profileId")), QStringLiteral("profileId"));
    const QString lang = stringValue(required(o, QStringLiteral("language")), QStringLiteral("language"));
    const auto language = printerInstructionLanguageFromRawValue(lang);
    if (!language)
        PrintingJson::dataCorrupted(QStringLiteral("language"),
                                    QStringLiteral("Cannot initialize PrinterInstructionLanguage from invalid String value"));
    p.language = *language;
    p.dpi = integerValue(required(o, QStringLiteral("dpi")), QStringLiteral("dpi"));
    p.chunkSize = integerValue(required(o, QStringLiteral("chunkSize")), QStringLiteral("chunkSize"));
    const QJsonValue ascii = required(o, QStringLiteral("supportsNativeASCII"));
    if (!ascii.isBool())
        typeMismatch(QStringLiteral("supportsNativeASCII"), QStringLiteral("Bool"));
    p.supportsNativeASCII = ascii.toBool();
    const auto mode = printerOutputModeFromRawValue(
        stringValue(required(o, QStringLiteral("outputMode")), QStringLiteral("outputMode")));
    if (!mode)
        PrintingJson::dataCorrupted(QStringLiteral("outputMode"),
                                    QStringLiteral("Cannot initialize PrinterOutputMode from invalid String value"));
    p.outputMode = *mode;
    // Missing and null both mean that the printer has no width limit.
    const QJsonValue width = o.value(QStringLiteral("cpclMaxPageWidthDots"));
    if (!width.isUndefined() && !width.isNull())
        p.cpclMaxPageWidthDots = integerValue(width, QStringLiteral("cpclMaxPageWidthDots"));
    const auto connection = printerConnectionModeFromRawValue(
        stringValue(required(o, QStringLiteral("connectionMode")), QStringLiteral("connectionMode")));
    if (!connection)
        PrintingJson::dataCorrupted(QStringLiteral("connectionMode"),
                                    QStringLiteral("Cannot initialize PrinterConnectionMode from invalid String value"));
    p.connectionMode = *connection;
    return p;
}

QJsonValue PrinterProfile::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("profileId"), profileId);
    o.insert(QStringLiteral("language"), toString(language));
    o.insert(QStringLiteral("dpi"), dpi);
    o.insert(QStringLiteral("chunkSize"), chunkSize);
    o.insert(QStringLiteral("supportsNativeASCII"), supportsNativeASCII);
    o.insert(QStringLiteral("outputMode"), toString(outputMode));
    // Left out when unset, which fromJson() reads back as unset.
    if (cpclMaxPageWidthDots)
        o.insert(QStringLiteral("cpclMaxPageWidthDots"), *cpclMaxPageWidthDots);
    o.insert(QStringLiteral("connectionMode"), toString(connectionMode));
    return o;
}

LegacyPrintSettings LegacyPrintSettings::fromProfile(const PrinterProfile &profile)
{
    // CPCL is fixed at 200 dpi whatever the profile says, so a CPCL profile with 203 still
    // requires a 200 dpi template in validateTemplate().
    return {profile.language, profile.language == PrinterInstructionLanguage::cpcl ? 200 : profile.dpi,
            profile.outputMode, profile.connectionMode};
}

// Lets only standard output over USB pass. The driver check comes first, so a driver profile gets
// that message whatever its output mode.
void LegacyPrintSettings::validateOutputMode() const
{
    if (connectionMode == PrinterConnectionMode::driver)
        throw PrintEngineError::invalidJob(QStringLiteral("驱动打印需要 V3 标签任务，当前服务不支持；请更新服务"));
    switch (outputMode) {
    case PrinterOutputMode::standard: return;
    case PrinterOutputMode::wholePage:
        throw PrintEngineError::invalidJob(QStringLiteral("当前服务不支持") + QStringLiteral("整页兼容")
                                           + QStringLiteral("打印，请更新服务或切换为标准方式"));
    case PrinterOutputMode::bandedPage:
        throw PrintEngineError::invalidJob(QStringLiteral("当前服务不支持") + QStringLiteral("分段兼容")
                                           + QStringLiteral("打印，请更新服务或切换为标准方式"));
    }
}

void LegacyPrintSettings::validateTemplate(const QString &instructionType, qint64 templateDpi) const
{
    validateOutputMode();
    // Both must match. The language is compared after normalising, so a "tspl2" template suits
    // TSPL, and an unknown type equals no language and is refused. The dpi must be equal: 203 does
    // not pass for 200.
    if (printerInstructionLanguageNormalized(instructionType) == language && templateDpi == dpi)
        return;
    throw PrintEngineError::invalidJob(QStringLiteral("当前模板为 ") + instructionType.toUpper() + QStringLiteral(" / ")
                                       + QString::number(templateDpi) + QStringLiteral(" DPI，")
                                       + QStringLiteral("V2 兼容打印要求 ") + toString(language) + QStringLiteral(" / ")
                                       + QString::number(dpi) + QStringLiteral(" DPI；") + QStringLiteral("V2 兼容打印已阻止"));
}

// There are 25400 micrometres to the inch: 40000 at 203 dpi is 319.69, so 320 dots. The product is
// formed in double, where large inputs cannot overflow as integers would.
qint64 PhysicalPrintGeometry::roundedDots(qint64 um, qint64 dpi)
{
    const double value = std::round(double(um) * double(dpi) / 25400.0); // std::round: halves away from zero
    if (!std::isfinite(value))
        return 0;
    // Converting a double outside the qint64 range is undefined, so values near the limits, about
    // 9.22e18, are replaced by the limits themselves.
    if (value >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

qint64 PhysicalPrintGeometry::dots(qint64 um, qint64 dpi)
{
    // For lengths and page positions, where a negative value counts as 0.
    return std::max<qint64>(0, roundedDots(um, dpi));
}
