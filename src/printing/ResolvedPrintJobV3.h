/*
 * Holds a print job as plain values: a label, its elements and preferences for the printer. Sizes
 * and positions are in micrometres, so the job does not depend on a dpi. Building or decoding a
 * job does not make it printable; validated decides that, and it refuses a default-built job,
 * whose jobId is empty.
 */
#pragma once

#include "printing/MonochromeBitmap.h"
#include "printing/orderlabel/OrderLabelTemplate.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

struct ResolvedPrintLabelV3 {
    qint64 widthUm = 0;
    qint64 heightUm = 0;
    // In degrees; validated accepts 0 and 180.
    qint64 rotation = 0;
    // One of GAP, BLACK_MARK and CONTINUOUS, in upper or lower case.
    std::optional<QString> mediaType;
    std::optional<qint64> gapUm;
    std::optional<qint64> gapOffsetUm;
    std::optional<qint64> density;
    std::optional<qint64> copies;

    static ResolvedPrintLabelV3 fromJson(const QJsonValue &json); // throws JsonDecodeError
    QJsonValue toJson() const;
    bool operator==(const ResolvedPrintLabelV3 &) const = default;
};

struct ResolvedPrintElementV3 {
    QString id;
    QString type;
    QString text;
    qint64 xUm = 0;
    qint64 yUm = 0;
    qint64 fontSizeUm = 0;
    std::optional<qint64> maxWidthUm;
    std::optional<qint64> maxHeightUm;
    std::optional<qint64> rotation;
    std::optional<bool> bold;
    std::optional<bool> mirror;
    std::optional<QString> align;
    QString renderPolicy;
    std::optional<MonochromeBitmap> localBitmap; // in memory only

    // Printable ASCII without double quote or backslash: safe between quotes in a printer command.
    static bool isSafeASCII(const QString &text);

    static ResolvedPrintElementV3 fromJson(const QJsonValue &json); // throws JsonDecodeError
    QJsonValue toJson() const;
    // Compares localBitmap too, which toJson does not write: an element that has one differs from
    // its decoded copy.
    bool operator==(const ResolvedPrintElementV3 &) const = default;
};

struct ResolvedPrintJobV3 {
    qint64 schemaVersion = 1;
    QString jobId;
    std::optional<QString> templateId;
    std::optional<qint64> templateVersion;
    QString fontAssetVersion;
    std::optional<QString> preferredInstructionType;
    std::optional<qint64> preferredDpi;
    std::optional<QString> sourceOrderNameId;
    ResolvedPrintLabelV3 label;
    QList<ResolvedPrintElementV3> elements;
    std::optional<OrderLabelRenderContext> localOrderContext; // in memory only

    // Returns the job unchanged or throws PrintEngineError.
    ResolvedPrintJobV3 validated() const;

    static ResolvedPrintJobV3 fromJson(const QJsonValue &json); // throws JsonDecodeError
    QJsonValue toJson() const;
    // Compares localOrderContext as well, with the same effect after a round trip through JSON.
    bool operator==(const ResolvedPrintJobV3 &) const = default;
};

// validated compares a job's fontAssetVersion with this, so changing it makes jobs with the former
// value fail.
inline const QString kFontAssetVersion = QStringLiteral("noto-cjk-1");
