/*
 * Builds printer errors through one factory per case, where only a transport failure carries byte
 * counts and the others store zeros.
 */
#include "printing/transport/NativePrinterError.h"

// With 512 of 2048 bytes written, the AppError text ends in "（已写入 512/2048 字节）", while m_message
// keeps the bare message. The base is initialised first, so message is still intact when it is
// read there.
NativePrinterError::NativePrinterError(Case c, QString message, qint64 written, qint64 total)
    : AppError(c == Case::transportFailed
                   ? QString(message + QStringLiteral("（已写入 ") + QString::number(written) + u'/' + QString::number(total)
                       + QStringLiteral(" 字节）"))
                   : message),
      m_case(c), m_message(std::move(message)), m_written(written), m_total(total)
{
}

NativePrinterError NativePrinterError::invalidData(const QString &message) { return {Case::invalidData, message, 0, 0}; }

NativePrinterError NativePrinterError::operationFailed(const QString &message)
{
    return {Case::operationFailed, message, 0, 0};
}

NativePrinterError NativePrinterError::driverSubmissionUncertain(const QString &message)
{
    return {Case::driverSubmissionUncertain, message, 0, 0};
}

NativePrinterError NativePrinterError::transportFailed(const QString &message, qint64 written, qint64 total)
{
    return {Case::transportFailed, message, written, total};
}
