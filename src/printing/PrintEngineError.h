#pragma once

#include "core/AppError.h"

// The one error of job checks, the print engine and its encoders, bitmaps, text drawing and order labels.
class PrintEngineError : public AppError {
public:
    enum class Case { unsupportedSchema, unsupportedProtocol, invalidJob, rasterizationFailed };

    static PrintEngineError unsupportedSchema(qint64 version);
    static PrintEngineError unsupportedProtocol(const QString &name);
    static PrintEngineError invalidJob(const QString &message);
    static PrintEngineError rasterizationFailed(const QString &message);

    Case errorCase() const { return m_case; }
    qint64 schemaVersion() const { return m_schema; }
    // The payload text (the language name for unsupportedProtocol, the message otherwise).
    QString payload() const { return m_payload; }
    QString errorDescription() const { return userMessage(); }

    bool operator==(const PrintEngineError &other) const
    {
        return m_case == other.m_case && m_schema == other.m_schema && m_payload == other.m_payload;
    }

private:
    PrintEngineError(Case c, qint64 schema, QString payload, QString message);
    Case m_case;
    qint64 m_schema = 0;
    QString m_payload;
};
