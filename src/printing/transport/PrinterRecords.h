#pragma once

#include "printing/PrinterProfile.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// One listed printer: a USB printer ("usb:…") or a print queue ("driver:…").
struct PrinterDevice {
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
    static PrinterDevice fromJson(const QJsonValue &json);
    QJsonValue toJson() const;
    bool operator==(const PrinterDevice &) const = default;
};

struct PrinterListResult {
    QList<PrinterDevice> devices;
    std::optional<QString> selectedId;
    bool operator==(const PrinterListResult &) const = default;
};

// The saved printer choice.
struct PrinterSelection {
    std::optional<QString> enabledID;
    std::optional<QString> lastUSBID;
    std::optional<QString> lastDriverID;

    static PrinterSelection fromJson(const QJsonValue &json); // throws JsonDecodeError
    QJsonValue toJson() const;
    bool operator==(const PrinterSelection &) const = default;
};

// The two flags of a printer picker.
struct PrinterConnectionStatus {
    bool connected = false;
    bool canConnect = false;

    PrinterConnectionStatus(const QList<PrinterDevice> &printers, const QString &selectedID,
                                  const QString &connectedID, PrinterConnectionMode mode);
    PrinterConnectionStatus() = default;
    bool operator==(const PrinterConnectionStatus &) const = default;
};

namespace PrinterIds {
inline const QString driverPrefix = QStringLiteral("driver:");
inline const QString usbPrefix = QStringLiteral("usb:");
inline bool isDriver(const QString &id) { return id.startsWith(driverPrefix); }
// "driver:" followed by a name.
inline bool isUsableDriverId(const QString &id) { return isDriver(id) && id.size() > driverPrefix.size(); }
inline QString queueName(const QString &id) { return id.mid(driverPrefix.size()); }
} // namespace PrinterIds

// Printer-list JSON text to records; throws PrinterError::operationFailed.
QList<PrinterDevice> decodePrinterDeviceList(const QByteArray &utf8);
