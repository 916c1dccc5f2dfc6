#pragma once

#include "models/PrinterOutputMode.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

enum class PrinterInstructionLanguage { tspl, cpcl, escPos };
// How a printer is reached: a USB label printer or a print queue.
enum class PrinterConnectionMode { usb, driver };

QString toString(PrinterInstructionLanguage language);
QString toString(PrinterOutputMode mode);
QString toString(PrinterConnectionMode mode);

// Exact raw values only.
std::optional<PrinterInstructionLanguage> printerInstructionLanguageFromRawValue(const QString &raw);
std::optional<PrinterOutputMode> printerOutputModeFromRawValue(const QString &raw);
std::optional<PrinterConnectionMode> printerConnectionModeFromRawValue(const QString &raw);
// The lenient reading of language names used by the service, templates and devices.
std::optional<PrinterInstructionLanguage> printerInstructionLanguageNormalized(const std::optional<QString> &name);

struct PrinterProfile {
    QString profileId;
    PrinterInstructionLanguage language = PrinterInstructionLanguage::tspl;
    qint64 dpi = 203;
    qint64 chunkSize = 16384;
    bool supportsNativeASCII = false;
    PrinterOutputMode outputMode = PrinterOutputMode::standard;
    std::optional<qint64> cpclMaxPageWidthDots;
    PrinterConnectionMode connectionMode = PrinterConnectionMode::usb;

    static PrinterProfile genericProfile(PrinterInstructionLanguage language, std::optional<qint64> preferredDpi);
    // The languages of an IEEE 1284 command set, in the fixed order TSPL, CPCL, ESC/POS; none when empty.
    static std::optional<QList<PrinterInstructionLanguage>> languagesDeclaredByDevice(const std::optional<QString> &commandSet);

    static PrinterProfile fromJson(const QJsonValue &json); // throws JsonDecodeError
    QJsonValue toJson() const;
    bool operator==(const PrinterProfile &) const = default;
};

// What the legacy server-side print road may be used with.
struct LegacyPrintSettings {
    PrinterInstructionLanguage language;
    qint64 dpi;
    PrinterOutputMode outputMode;
    PrinterConnectionMode connectionMode;

    static LegacyPrintSettings fromProfile(const PrinterProfile &profile);
    void validateOutputMode() const;                                    // throws PrintEngineError
    void validateTemplate(const QString &instructionType, qint64 dpi) const; // throws PrintEngineError
};

namespace PhysicalPrintGeometry {
// round(um × dpi ÷ 25400), halves away from zero, never below 0.
qint64 dots(qint64 um, qint64 dpi);
// The same rounding without the clamp (positions, frames and strokes of order labels).
qint64 roundedDots(qint64 um, qint64 dpi);
} // namespace PhysicalPrintGeometry
