#pragma once

// The write path of the USB bridge, apart from libusb so that tests can stand where the bulk
// transfer is (short writes, time-outs, errors).

#include <QByteArray>
#include <QMap>
#include <QString>
#include <cstdint>
#include <functional>

namespace UsbPrinterSupport {

inline constexpr uint32_t kChunkSize = 16384;
inline constexpr unsigned kChunkTimeoutMs = 15000;

// libusb_bulk_transfer's contract: returns 0 or a negative LIBUSB_ERROR_* code and stores the
// bytes the device took in *transferred (also on a time-out).
using Transfer = std::function<int(unsigned char *data, int length, int *transferred, unsigned timeoutMs)>;

// Writes the bytes in 16384-byte chunks, in order, without retries. *written counts the bytes the
// printer took. A failed or short chunk ends the write; its status and message are returned.
int32_t writeInChunks(const Transfer &transfer, const uint8_t *bytes, uint32_t count, uint32_t *written,
                      char *message, int32_t messageSize);

// The bridge status for a libusb error code.
int32_t statusForLibusbError(int error);
// "<action>失败：…" for a failed status; libusbError adds libusb's own name for the cause.
QString failureMessage(const QString &action, int32_t status, int libusbError);

// The device id text of a GET_DEVICE_ID answer (two length bytes, most significant first,
// counting themselves): trailing zero bytes and line breaks removed, UTF-8 else Latin-1; empty
// when fewer than 3 bytes are usable.
QString deviceIdText(const QByteArray &answer, int received);
// "KEY:value;" pairs, keys trimmed and upper-cased, values trimmed; later keys win.
QMap<QString, QString> parseDeviceId(const QString &text);
// The display name from the device id's manufacturer and model, else from the USB texts.
QString printerName(const QString &manufacturer, const QString &model, const QString &vendorText,
                    const QString &productText, uint16_t vendorId, uint16_t productId);

} // namespace UsbPrinterSupport
