#include "PrintTransport.h"

namespace {
const QString kUnavailable = QStringLiteral("驱动打印不可用");
const QString kInvalidHex = QStringLiteral("Hex 数据格式无效");
} // namespace

PrintTransportError::PrintTransportError(Case c, QString message, qint64 written, qint64 total)
    : AppError(message), m_case(c), m_message(std::move(message)), m_written(written), m_total(total)
{
    if (c == Case::transportFailed)
        setUserMessage(m_message + QStringLiteral("（已写入 ") + QString::number(written) + u'/' + QString::number(total)
                       + QStringLiteral(" 字节）"));
}

PrintTransportError PrintTransportError::invalidData(const QString &message)
{
    return PrintTransportError(Case::invalidData, message, 0, 0);
}

PrintTransportError PrintTransportError::operationFailed(const QString &message)
{
    return PrintTransportError(Case::operationFailed, message, 0, 0);
}

PrintTransportError PrintTransportError::driverSubmissionUncertain(const QString &message)
{
    return PrintTransportError(Case::driverSubmissionUncertain, message, 0, 0);
}

PrintTransportError PrintTransportError::transportFailed(const QString &message, qint64 written, qint64 total)
{
    return PrintTransportError(Case::transportFailed, message, written, total);
}

QCoro::Task<PrinterLeasePtr> PrintTransport::beginUsing(QString)
{
    throwInvalidData(kUnavailable);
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
        std::rethrow_exception(error);
    } catch (const PrintTransportError &failure) {
        return PrinterFailureFacts{failure.errorCase(), failure.written()};
    } catch (...) {
        return std::nullopt;
    }
}

void PrintTransport::throwInvalidData(const QString &message) const
{
    throw PrintTransportError::invalidData(message);
}

QByteArray PrintTransport::decodeHex(const QString &text)
{
    QByteArray digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        const char16_t u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex)
            throw PrintTransportError::invalidData(kInvalidHex);
        digits.append(char(u));
    }
    if (digits.size() % 2 != 0)
        throw PrintTransportError::invalidData(kInvalidHex);
    return QByteArray::fromHex(digits);
}
