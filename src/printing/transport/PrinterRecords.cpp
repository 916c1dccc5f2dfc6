/*
 * Turns printer records and the saved selection into JSON and back, and works out a picker's flags
 * from a printer list. Decoding is strict about types: a wrong one throws a JsonDecodeError that
 * gathers its path on the way out, and decodePrinterDeviceList rewraps it as a PrinterError.
 * Optional fields are omitted when written and read back as empty, so a record survives the round
 * trip.
 */
#include "printing/transport/PrinterRecords.h"

#include "core/JsonDecodeError.h"
#include "printing/transport/PrinterError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Takes the error by value and returns it, so a throw expression can add the field name in one
// step.
JsonDecodeError withKey(JsonDecodeError error, const QString &key)
{
    error.prependKey(key);
    return error;
}

// A null counts as present here: it fails as a type mismatch, whereas a missing key is reported as
// keyNotFound.
QString requiredString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        throw withKey(JsonDecodeError(JsonDecodeError::Kind::keyNotFound, key), key);
    if (!value.isString())
        throw withKey(JsonDecodeError::typeMismatch(QStringLiteral("String")), key);
    return value.toString();
}

std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // Missing and null both mean no value; an empty string is kept as a value of its own.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw withKey(JsonDecodeError::typeMismatch(QStringLiteral("String")), key);
    return value.toString();
}

// Leaves the key out rather than writing null, so absent fields take no room in the stored text.
void putOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

} // namespace

bool PrinterDevice::isDriver() const { return PrinterIds::isDriver(id); }

PrinterDevice PrinterDevice::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        throw JsonDecodeError::typeMismatch(QStringLiteral("Dictionary"));
    const QJsonObject object = json.toObject();
    PrinterDevice device;
    device.id = requiredString(object, QStringLiteral("id"));
    device.name = requiredString(object, QStringLiteral("name"));
    device.portName = requiredString(object, QStringLiteral("portName"));
    device.ieee1284DeviceId = optionalString(object, QStringLiteral("ieee1284DeviceId"));
    device.manufacturer = optionalString(object, QStringLiteral("manufacturer"));
    device.model = optionalString(object, QStringLiteral("model"));
    device.commandSet = optionalString(object, QStringLiteral("commandSet"));
    const QJsonValue available = object.value(QStringLiteral("driverAvailable"));
    if (available.isBool())
        device.driverAvailable = available.toBool();
    else if (!available.isUndefined() && !available.isNull())
        throw withKey(JsonDecodeError::typeMismatch(QStringLiteral("Bool")), QStringLiteral("driverAvailable"));
    const QJsonValue dpi = object.value(QStringLiteral("driverDpi"));
    // toInteger gives 0 for a number with a fraction, so 203.5 is compared with 0 and falls
    // through to the type error, while 203 and 203.0 pass.
    if (dpi.isDouble() && dpi.toDouble() == double(dpi.toInteger()))
        device.driverDpi = dpi.toInteger();
    else if (!dpi.isUndefined() && !dpi.isNull())
        throw withKey(JsonDecodeError::typeMismatch(QStringLiteral("Int")), QStringLiteral("driverDpi"));
    return device;
}

QJsonValue PrinterDevice::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("portName"), portName}};
    putOptional(object, QStringLiteral("ieee1284DeviceId"), ieee1284DeviceId);
    putOptional(object, QStringLiteral("manufacturer"), manufacturer);
    putOptional(object, QStringLiteral("model"), model);
    putOptional(object, QStringLiteral("commandSet"), commandSet);
    if (driverAvailable)
        object.insert(QStringLiteral("driverAvailable"), *driverAvailable);
    if (driverDpi)
        object.insert(QStringLiteral("driverDpi"), *driverDpi);
    return object;
}

PrinterSelection PrinterSelection::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        throw JsonDecodeError::typeMismatch(QStringLiteral("Dictionary"));
    const QJsonObject object = json.toObject();
    // No key is required, so an empty object decodes to a selection with nothing chosen.
    return {optionalString(object, QStringLiteral("enabledID")), optionalString(object, QStringLiteral("lastUSBID")),
            optionalString(object, QStringLiteral("lastDriverID"))};
}

QJsonValue PrinterSelection::toJson() const
{
    QJsonObject object;
    putOptional(object, QStringLiteral("enabledID"), enabledID);
    putOptional(object, QStringLiteral("lastUSBID"), lastUSBID);
    putOptional(object, QStringLiteral("lastDriverID"), lastDriverID);
    return object;
}

// Both flags stay false unless the selected printer is in the list, matches the mode and is
// available. Otherwise exactly one is set: with usb:A selected, an empty connectedID or usb:B
// gives canConnect, and usb:A gives connected.
PrinterConnectionStatus::PrinterConnectionStatus(const QList<PrinterDevice> &printers,
                                                             const QString &selectedID, const QString &connectedID,
                                                             PrinterConnectionMode mode)
{
    const bool wantDriver = mode == PrinterConnectionMode::driver;
    const PrinterDevice *selected = nullptr;
    for (const PrinterDevice &printer : printers) {
        // An ID of the other kind is passed over, so a driver: choice left from before the mode
        // changed does not count in USB mode.
        if (printer.id == selectedID && printer.isDriver() == wantDriver) {
            selected = &printer;
            break;
        }
    }
    if (!selected || !selected->isAvailable())
        return;
    if (connectedID.isEmpty()) {
        canConnect = true;
        return;
    }
    connected = selectedID == connectedID;
    canConnect = !connected;
}

QList<PrinterDevice> decodePrinterDeviceList(const QByteArray &utf8)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw PrinterError::operationFailed(PrinterTexts::listUnreadablePrefix + parseError.errorString());
    if (!document.isArray())
        throw PrinterError::operationFailed(QStringLiteral("解析 USB 打印机列表失败：不是数组"));
    QList<PrinterDevice> devices;
    const QJsonArray array = document.array();
    for (int i = 0; i < array.size(); ++i) {
        try {
            // One bad entry fails the whole list; no partial list is returned.
            devices.append(PrinterDevice::fromJson(array.at(i)));
        } catch (JsonDecodeError &error) {
            // The field name is already on the error, so the index goes in front of it: entry 2,
            // then name.
            error.prependIndex(i);
            throw PrinterError::operationFailed(PrinterTexts::listUnreadablePrefix + error.describe());
        }
    }
    return devices;
}
