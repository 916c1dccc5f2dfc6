/*
 * Builds the printing error: each factory sets the case, the schema number (0 except for an
 * unsupported schema) and the payload, which operator== compares, and gives AppError the text for
 * the user.
 */
#include "PrintEngineError.h"

PrintEngineError::PrintEngineError(Case c, qint64 schema, QString payload, QString message)
    : AppError(std::move(message)), m_case(c), m_schema(schema), m_payload(std::move(payload))
{
}

PrintEngineError PrintEngineError::unsupportedSchema(qint64 version)
{
    return PrintEngineError(Case::unsupportedSchema, version, {},
                            QStringLiteral("不支持的打印任务版本：") + QString::number(version));
}

PrintEngineError PrintEngineError::unsupportedProtocol(const QString &name)
{
    // The payload is the bare name, not the full sentence.
    return PrintEngineError(Case::unsupportedProtocol, 0, name,
                            QStringLiteral("打印机不支持 ") + name + QStringLiteral(" 指令"));
}

PrintEngineError PrintEngineError::invalidJob(const QString &message)
{
    return PrintEngineError(Case::invalidJob, 0, message, message);
}

PrintEngineError PrintEngineError::rasterizationFailed(const QString &message)
{
    return PrintEngineError(Case::rasterizationFailed, 0, message, message);
}
