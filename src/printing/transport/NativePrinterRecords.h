#pragma once

#include "printing/PrinterProfile.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// One listed printer: a USB printer ("usb:…") or a print queue ("driver:…").
struct NativePrinterDevice {
    QString id;
    QString name;
    QString portName;
    std::optional<QString> ieee1284DeviceId;
    std::optional<QString> manufacturer;
    std::optional<QString> model;
    std::optional<QString> commandSet;
    std::optional<bool> driverAvailable;
    std::optional<qint64> driverDpi;

    bool isDriver() const;
    // Absent counts as available.
    bool isAvailable() const { return driverAvailable.value_or(true); }

    // Throws JsonDecodeError when a required field is missing or a field has the wrong type.
    static NativePrinterDevice fromJson(const QJsonValue &json);
    QJsonValue toJson() const;
    bool operator==(const NativePrinterDevice &) const = default;
};

struct NativePrinterListResult {
    QList<NativePrinterDevice> devices;
    std::optional<QString> selectedId;
    bool operator==(const NativePrinterListResult &) const = default;
};

// The saved printer choice.
struct NativePrinterSelection {
    std::optional<QString> enabledID;
    std::optional<QString> lastUSBID;
    std::optional<QString> lastDriverID;

    static NativePrinterSelection fromJson(const QJsonValue &json); // throws JsonDecodeError
    QJsonValue toJson() const;
    bool operator==(const NativePrinterSelection &) const = default;
};

// The two flags of a printer picker.
struct NativePrinterConnectionStatus {
    bool connected = false;
    bool canConnect = false;

    NativePrinterConnectionStatus(const QList<NativePrinterDevice> &printers, const QString &selectedID,
                                  const QString &connectedID, NativePrinterConnectionMode mode);
    NativePrinterConnectionStatus() = default;
    bool operator==(const NativePrinterConnectionStatus &) const = default;
};

namespace NativePrinterIds {
inline const QString driverPrefix = QStringLiteral("driver:");
inline const QString usbPrefix = QStringLiteral("usb:");
inline bool isDriver(const QString &id) { return id.startsWith(driverPrefix); }
// "driver:" followed by a name.
inline bool isUsableDriverId(const QString &id) { return isDriver(id) && id.size() > driverPrefix.size(); }
inline QString queueName(const QString &id) { return id.mid(driverPrefix.size()); }
} // namespace NativePrinterIds

// Printer-list JSON text to records; throws NativePrinterError::operationFailed.
QList<NativePrinterDevice> decodeNativePrinterList(const QByteArray &utf8);
