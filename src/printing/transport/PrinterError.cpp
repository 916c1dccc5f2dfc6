/*
 * Builds printer errors whose shown description carries byte counts for a failed transfer and the
 * plain message otherwise.
 */
#include "printing/transport/PrinterError.h"

#include "core/AppText.h"

// The base is initialised before the members, so it reads message before m_message takes it over.
// With 10 of 20 bytes written the description ends in 10/20, while message() keeps the bare
// reason.
PrinterError::PrinterError(Case c, QString message, qint64 written, qint64 total)
    : AppError(c == Case::transportFailed
                   ? AppText::fill(PrinterTexts::bytesWritten, {message, QString::number(written), QString::number(total)})
                   : message),
      m_case(c), m_message(std::move(message)), m_written(written), m_total(total)
{
}

PrinterError PrinterError::invalidData(const QString &message) { return {Case::invalidData, message, 0, 0}; }

PrinterError PrinterError::operationFailed(const QString &message)
{
    return {Case::operationFailed, message, 0, 0};
}

PrinterError PrinterError::driverSubmissionUncertain(const QString &message)
{
    return {Case::driverSubmissionUncertain, message, 0, 0};
}

PrinterError PrinterError::transportFailed(const QString &message, qint64 written, qint64 total)
{
    return {Case::transportFailed, message, written, total};
}
