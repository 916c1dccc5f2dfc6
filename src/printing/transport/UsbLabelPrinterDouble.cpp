/*
 * Plays a USB label printer by appending the bytes sent to it to a file, and makes writers to one
 * printer take turns. The device that list returns carries a fixed ID, and both probe and write
 * refuse any other: probe throws, write returns a status code with a message. The Hold locks use a
 * process-wide table of busy IDs, so holders of different IDs do not block each other.
 */
#include "UsbLabelPrinterDouble.h"

#include "platform/BundleInfo.h"
#include "printing/transport/PrinterError.h"

#include <QFile>
#include <QHash>
#include <QtGlobal>

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {
constexpr int32_t kStatusIOError = int32_t(0xE00002CA);
constexpr int32_t kStatusNoDevice = int32_t(0xE00002C0);

void putMessage(const QString &text, char *message, int32_t messageSize)
{
    if (!message || messageSize <= 0)
        return;
    // The limit counts UTF-8 bytes and leaves one for the closing zero: a messageSize of 10 takes
    // at most 9 bytes, three Chinese characters.
    const QByteArray bytes = text.toUtf8().left(messageSize - 1);
    std::memcpy(message, bytes.constData(), size_t(bytes.size()));
    message[bytes.size()] = '\0';
}
} // namespace

std::optional<QString> UsbLabelPrinterDouble::configuredFile()
{
    if (BundleInfo::isProduction())
        return std::nullopt;
    const QString file = qEnvironmentVariable(fileVariable.toUtf8().constData());
    return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
}

QList<PrinterDevice> UsbLabelPrinterDouble::list()
{
    PrinterDevice device;
    device.id = printerID;
    device.name = QStringLiteral("Nimbrel Label USB");
    device.portName = QStringLiteral("USB 001-004");
    device.manufacturer = QStringLiteral("Nimbrel");
    device.model = QStringLiteral("Label 60");
    device.commandSet = QStringLiteral("TSPL,ESC/POS");
    return {device};
}

void UsbLabelPrinterDouble::probe(const QString &id)
{
    if (id != printerID)
        throw PrinterError::operationFailed(QStringLiteral("连接 USB 打印机失败（") + QString::number(kStatusNoDevice) +
                                                  QStringLiteral("）"));
}

int32_t UsbLabelPrinterDouble::write(const QString &file, const QByteArray &id, const QByteArray &data, uint32_t *written,
                                     char *message, int32_t messageSize)
{
    *written = 0;
    if (QString::fromUtf8(id) != printerID) {
        putMessage(QStringLiteral("USB 打印机不存在"), message, messageSize);
        return kStatusNoDevice;
    }
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) {
        putMessage(QStringLiteral("USB 打印机写入失败"), message, messageSize);
        return kStatusIOError;
    }
    const qint64 count = out.write(data);
    out.close();
    // A failed write gives -1, which has to be caught before the cast to an unsigned count.
    if (count < 0) {
        putMessage(QStringLiteral("USB 打印机写入失败"), message, messageSize);
        return kStatusIOError;
    }
    *written = uint32_t(count);
    // A partial write returns an error too, but with the number of bytes taken in *written.
    return count == data.size() ? 0 : kStatusIOError;
}

namespace {
// The printers being written to now; a writer waits until its printer is free.
std::mutex g_busyMutex;
std::condition_variable g_freed;
QHash<QByteArray, bool> g_busy;
} // namespace

UsbDeviceWriteLocks::Hold::Hold(const QByteArray &printerID) : m_id(printerID)
{
    std::unique_lock lock(g_busyMutex);
    // An ID not in the table reads as false, so a free printer passes at once. The test runs again
    // after each wake-up, because a release wakes the waiters of every printer. The lock is not
    // recursive: a thread that asks again for an ID it already holds waits forever.
    g_freed.wait(lock, [&] { return !g_busy.value(printerID); });
    g_busy.insert(printerID, true);
}

UsbDeviceWriteLocks::Hold::~Hold()
{
    {
        const std::lock_guard lock(g_busyMutex);
        g_busy.remove(m_id);
    }
    g_freed.notify_all();
}
