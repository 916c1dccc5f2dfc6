#pragma once

// A USB label printer for development builds: when NIMBREL_TEST_USB_PRINTER names a file, the
// printer service lists one USB printer whose bytes are appended to that file, in place of the
// machine's USB bus. Production builds never read the variable.

#include "printing/transport/PrinterRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace UsbLabelPrinterDouble {
inline const QString fileVariable = QStringLiteral("NIMBREL_TEST_USB_PRINTER");
inline const QString printerID = QStringLiteral("usb:nimbrel-double:0001");

// The file the double writes to; nothing in production builds or when the variable is unset.
std::optional<QString> configuredFile();
QList<PrinterDevice> list();
void probe(const QString &id);
int32_t write(const QString &file, const QByteArray &id, const QByteArray &data, uint32_t *written, char *message,
              int32_t messageSize);
} // namespace UsbLabelPrinterDouble

// One lock per USB printer for the whole process: two printer services (the test page's and the
// live one) never interleave their writes to one printer, so a raw send cannot land inside a label.
namespace UsbDeviceWriteLocks {
class Hold {
public:
    explicit Hold(const QByteArray &printerID);
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    QByteArray m_id;
};
} // namespace UsbDeviceWriteLocks
