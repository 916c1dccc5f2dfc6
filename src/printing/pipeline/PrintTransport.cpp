/*
 * Supplies the fallbacks for a transport without the optional capabilities: leases and driver
 * calls fail with invalid data, while the connected device is simply none. It also sorts printer
 * errors from others and parses hexadecimal text.
 */
#include "PrintTransport.h"

namespace {
const QString kUnavailable = QStringLiteral("驱动打印不可用");
const QString kInvalidHex = QStringLiteral("Hex 数据格式无效");
} // namespace

QCoro::Task<PrinterLeasePtr> PrintTransport::beginUsing(QString)
{
    throwInvalidData(kUnavailable);
    // Never reached, but co_return makes this a coroutine, so the error surfaces when the task is
    // awaited, not at the call.
    co_return PrinterLeasePtr();
}

QCoro::Task<std::optional<PrintTransportDevice>> PrintTransport::connectedPrinterDevice()
{
    co_return std::nullopt;
}

QCoro::Task<PrintDriverDetails> PrintTransport::driverDetails(QString, bool)
{
    throwInvalidData(kUnavailable);
    co_return PrintDriverDetails{};
}

QCoro::Task<qint64> PrintTransport::sendDriverJob(ResolvedPrintJobV3, QString, PrintShouldCancel)
{
    throwInvalidData(kUnavailable);
    co_return 0;
}

std::optional<PrinterFailureFacts> PrintTransport::printerFailure(const std::exception_ptr &error) const
{
    try {
        // Rethrowing is how the held type is found; the pointer must not be null.
        std::rethrow_exception(error);
    } catch (const PrinterError &failure) {
        return PrinterFailureFacts{failure.errorCase(), failure.written()};
    } catch (...) {
        return std::nullopt;
    }
}

void PrintTransport::throwInvalidData(const QString &message) const
{
    throw PrinterError::invalidData(message);
}

QByteArray PrintTransport::decodeHex(const QString &text)
{
    QByteArray digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        const char16_t u = c.unicode();
        // fromHex() would silently skip other characters, so they are refused here.
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex)
            throw PrinterError::invalidData(kInvalidHex);
        digits.append(char(u));
    }
    // Digits pair up across white space: "1B 4 0" gives two bytes, while "1B 4" has three digits
    // and throws. Empty text gives an empty array.
    if (digits.size() % 2 != 0)
        throw PrinterError::invalidData(kInvalidHex);
    return QByteArray::fromHex(digits);
}
