/*
 * Reads and writes label templates and output preferences as compact JSON in the user defaults.
 * The user, and for shop settings also the platform and shop, are hashed into the key, so their
 * data stays apart. Reading is forgiving: absent, unparsable or mistyped data ends as an empty
 * list or default preferences, because the decode errors thrown by the JSON helpers are caught
 * here. Saving templates also replaces the epoch, which lets a caller that read the epoch earlier
 * detect that someone else has saved since.
 */
#include "printing/orderlabel/OrderLabelLocalStore.h"

#include "core/FlexibleValues.h"
#include "core/JsonDecodeError.h"
#include "platform/Sha256.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

const QString OrderLabelOutputPreference::defaultInstruction = QStringLiteral("TSPL");
const QString OrderLabelLocalStore::keyPrefix = QStringLiteral("nimbrel.order-label.");
const QString OrderLabelLocalStore::templatesPart = QStringLiteral("templates");
const QString OrderLabelLocalStore::epochPart = QStringLiteral("epoch");
const QString OrderLabelLocalStore::outputPart = QStringLiteral("output");
const QString OrderLabelLocalStore::managementOutputPart = QStringLiteral("management-output");

namespace {
const QString kTemplateID = QStringLiteral("templateID");
const QString kDpi = QStringLiteral("dpi");
const QString kInstruction = QStringLiteral("instruction");
const QString kRotation = QStringLiteral("rotation");

// Missing and mistyped keys raise different errors, so the undefined check must come before the
// type check. JSON null counts as mistyped.
qint64 requiredInteger(const QJsonObject &o, const QString &key)
{
    const QJsonValue value = o.value(key);
    if (value.isUndefined())
        throw JsonDecodeError(JsonDecodeError::Kind::keyNotFound, key);
    // JSON has one number type, so whole numbers are recognised by a round trip: 203.0 is
    // accepted, while for 203.5 toInteger() falls back to 0, the two sides differ and it is
    // refused.
    if (!value.isDouble() || value.toDouble() != double(value.toInteger()))
        throw JsonDecodeError::typeMismatch(QStringLiteral("Int"));
    return value.toInteger();
}

QString requiredString(const QJsonObject &o, const QString &key)
{
    const QJsonValue value = o.value(key);
    if (value.isUndefined())
        throw JsonDecodeError(JsonDecodeError::Kind::keyNotFound, key);
    if (!value.isString())
        throw JsonDecodeError::typeMismatch(QStringLiteral("String"));
    return value.toString();
}

// The fixed profiles of the two printer models whose own settings win over the preference.
PrinterProfile fixedProfile(QString id, PrinterInstructionLanguage language, bool nativeASCII,
                                  std::optional<qint64> cpclWidth)
{
    PrinterProfile p;
    p.profileId = std::move(id);
    p.language = language;
    p.dpi = 203;
    p.chunkSize = 16384;
    p.supportsNativeASCII = nativeASCII;
    p.outputMode = PrinterOutputMode::standard;
    p.cpclMaxPageWidthDots = cpclWidth;
    p.connectionMode = PrinterConnectionMode::usb;
    return p;
}
} // namespace

// Compares the instruction exactly, case included, so "tspl" makes the whole preference invalid.
// readOutput() relies on this check before it hands out stored settings.
bool OrderLabelOutputPreference::isValid() const
{
    const bool dpiValid = dpi == 200 || dpi == 203 || dpi == 300 || dpi == 600;
    const bool instructionValid = instruction == QLatin1String("TSPL") || instruction == QLatin1String("CPCL")
                                  || instruction == QLatin1String("ESC/POS");
    return dpiValid && instructionValid && (rotation == 0 || rotation == 180);
}

// Checks presence and type but not range: a dpi of 250 passes here and is turned away later by
// isValid().
OrderLabelOutputPreference OrderLabelOutputPreference::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        throw JsonDecodeError::typeMismatch(QStringLiteral("Dictionary"));
    const QJsonObject o = json.toObject();
    OrderLabelOutputPreference p;
    // The template ID may be absent or null, both meaning none; any other non-text value is an
    // error, unlike the three required settings below, which must be there.
    const QJsonValue id = o.value(kTemplateID);
    if (id.isString())
        p.templateID = id.toString();
    else if (!id.isUndefined() && !id.isNull())
        throw JsonDecodeError::typeMismatch(QStringLiteral("String"));
    p.dpi = requiredInteger(o, kDpi);
    p.instruction = requiredString(o, kInstruction);
    p.rotation = requiredInteger(o, kRotation);
    return p;
}

QJsonValue OrderLabelOutputPreference::toJson() const
{
    // Without a template the key is left out instead of written as null; fromJson() reads the
    // absence back as none, so the value survives a round trip.
    QJsonObject o{{kDpi, dpi}, {kInstruction, instruction}, {kRotation, rotation}};
    if (templateID)
        o.insert(kTemplateID, *templateID);
    return o;
}

// Chooses in three steps: a known model by its texts, then the languages the device declares, then
// the stored instruction. With no printer the placeholder texts match neither model and nothing is
// declared, so the instruction decides.
PrinterProfile OrderLabelOutputPreference::previewProfile(const std::optional<PrinterDevice> &printer) const
{
    const QStringList texts = printer ? QStringList{printer->id, printer->name, printer->manufacturer.value_or(QString()),
                                                    printer->model.value_or(QString())}
                                      : QStringList{QStringLiteral("order-preview"), QStringLiteral("Generic"),
                                                    QString(), QString()};
    QString key;
    // Dropping everything but letters and digits lets "N31-BT", "n31 bt" and "N31BT" all become
    // "n31bt". The texts are joined first, so a model split between two neighbouring fields
    // matches as well.
    for (const QChar c : texts.join(u' ').toLower()) {
        if (c.isLetterOrNumber())
            key += c;
    }
    // A model match returns at once, so the stored dpi and instruction have no effect: a
    // preference of 300 dpi still previews at 203.
    if (key.contains(QLatin1String("n31bt")))
        return fixedProfile(QStringLiteral("hprt-n31bt-cpcl"), PrinterInstructionLanguage::cpcl, true, 576);
    if (key.contains(QLatin1String("dl760d")))
        return fixedProfile(QStringLiteral("deli-dl-760d-tspl"), PrinterInstructionLanguage::tspl, false, std::nullopt);

    const std::optional<PrinterInstructionLanguage> parsed = printerInstructionLanguageNormalized(instruction);
    const std::optional<QList<PrinterInstructionLanguage>> declared =
        printer ? PrinterProfile::languagesDeclaredByDevice(printer->commandSet) : std::nullopt;
    PrinterInstructionLanguage language = parsed.value_or(PrinterInstructionLanguage::tspl);
    // A non-empty declared list overrides the preference unless it contains it. With TSPL stored
    // and CPCL alone declared, the result is CPCL; with both declared, TSPL stays. An instruction
    // that cannot be parsed gives the first declared language, or TSPL when none is declared.
    if (declared && !declared->isEmpty())
        language = parsed && declared->contains(*parsed) ? *parsed : declared->first();
    return PrinterProfile::genericProfile(language, dpi);
}

// Keeps a pointer, so the defaults must outlive the store.
OrderLabelLocalStore::OrderLabelLocalStore(UserDefaults &defaults) : m_defaults(&defaults) {}

// Hashing a JSON array keeps the scope parts distinct: {"a", "bc"} and {"ab", "c"} would be the
// same text if simply joined. Any change to the name, the order of the parts or the encoding gives
// another key, and data saved earlier is no longer found.
QString OrderLabelLocalStore::key(const QString &name, const QStringList &scope)
{
    // Written as the platform's JSON encoder writes a text array: compact, UTF-8, "/" escaped.
    QByteArray json = QJsonDocument(QJsonArray::fromStringList(scope)).toJson(QJsonDocument::Compact);
    // In compact JSON a slash can occur only inside a string, so replacing it everywhere is
    // enough: the user "u/1" is hashed as ["u\/1"].
    json.replace("/", "\\/");
    return keyPrefix + name + u'.' + Sha256::hex(json);
}

// Accepts bytes as well as text, since a value may be held in either form. An absent key and an
// empty value look the same to callers: both give an empty array.
QByteArray OrderLabelLocalStore::data(const QString &key) const
{
    const QVariant value = m_defaults->value(key);
    if (!value.isValid())
        return {};
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : value.toString().toUtf8();
}

// All or nothing: a single entry that fails to decode empties the whole list, so callers do not
// get a partial one. An empty result can therefore mean no user, nothing stored or unreadable
// data.
QList<OrderLabelTemplate> OrderLabelLocalStore::templates(const QString &userID) const
{
    if (userID.isEmpty())
        return {};
    const QByteArray stored = data(key(templatesPart, {userID}));
    if (stored.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QList<OrderLabelTemplate> list;
    try {
        for (const QJsonValue &entry : document.array())
            list.append(OrderLabelTemplate::fromJson(entry));
    } catch (const JsonDecodeError &) {
        return {};
    }
    return list;
}

// Empty until the first save for this user, so passing an empty ifUnchanged to saveTemplates()
// means "write if nobody has saved yet".
QString OrderLabelLocalStore::epoch(const QString &userID) const
{
    if (userID.isEmpty())
        return {};
    return m_defaults->string(key(epochPart, {userID})).value_or(QString());
}

bool OrderLabelLocalStore::saveTemplates(const QList<OrderLabelTemplate> &templates, const QString &userID,
                                         const std::optional<QString> &ifUnchanged)
{
    if (userID.isEmpty())
        return false;
    // Checked before anything is written, so a stale caller leaves both the templates and the
    // epoch as they were.
    if (ifUnchanged && epoch(userID) != *ifUnchanged)
        return false;
    QJsonArray array;
    for (const OrderLabelTemplate &t : templates)
        array.append(t.toJson());
    m_defaults->setValue(key(templatesPart, {userID}), QJsonDocument(array).toJson(QJsonDocument::Compact));
    // A fresh UUID is stored even when the list is identical to the old one, so every epoch read
    // before this save stops matching.
    m_defaults->setValue(key(epochPart, {userID}), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    return true;
}

OrderLabelOutputPreference OrderLabelLocalStore::readOutput(const QString &key) const
{
    const QByteArray stored = data(key);
    if (stored.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    try {
        OrderLabelOutputPreference read = OrderLabelOutputPreference::fromJson(document.object());
        // One invalid setting gives the defaults, the template choice included.
        return read.isValid() ? read : OrderLabelOutputPreference();
    } catch (const JsonDecodeError &) {
        return {};
    }
}

OrderLabelOutputPreference OrderLabelLocalStore::output(const QString &userID, const QString &platform,
                                                        const QString &shopID) const
{
    if (userID.isEmpty())
        return {};
    return readOutput(key(outputPart, {userID, platform, shopID}));
}

OrderLabelOutputPreference OrderLabelLocalStore::managementOutput(const QString &userID) const
{
    if (userID.isEmpty())
        return {};
    // The template choice belongs to a shop, so it is cleared on reading as well as on saving; a
    // stored record that carries one cannot leak it.
    OrderLabelOutputPreference read = readOutput(key(managementOutputPart, {userID}));
    read.templateID.reset();
    return read;
}

OrderLabelOutputPreference OrderLabelLocalStore::selectionOutput(const QString &userID, const QString &platform,
                                                                 const QString &shopID) const
{
    OrderLabelOutputPreference shop = output(userID, platform, shopID);
    // Tests for the key and not for usable content: once a management record exists it wins, even
    // if it is unreadable and therefore read as defaults.
    if (userID.isEmpty() || !m_defaults->contains(key(managementOutputPart, {userID})))
        return shop;
    OrderLabelOutputPreference management = managementOutput(userID);
    // For example, a shop with template T1 at 300 dpi and management settings of 203 dpi and
    // rotation 180 give T1 at 203 dpi and rotation 180.
    management.templateID = shop.templateID;
    return management;
}

void OrderLabelLocalStore::saveShopOutput(const OrderLabelOutputPreference &output, const QString &userID,
                                          const QString &platform, const QString &shopID)
{
    // All three parts are needed to name a shop; with one of them empty the call returns without
    // storing anything.
    if (userID.isEmpty() || platform.isEmpty() || shopID.isEmpty())
        return;
    m_defaults->setValue(key(outputPart, {userID, platform, shopID}),
                         QJsonDocument(output.toJson().toObject()).toJson(QJsonDocument::Compact));
}

void OrderLabelLocalStore::saveManagementOutput(const OrderLabelOutputPreference &output, const QString &userID)
{
    if (userID.isEmpty())
        return;
    // Works on a copy, so the caller's preference keeps its template.
    OrderLabelOutputPreference stored = output;
    stored.templateID.reset();
    m_defaults->setValue(key(managementOutputPart, {userID}),
                         QJsonDocument(stored.toJson().toObject()).toJson(QJsonDocument::Compact));
}
