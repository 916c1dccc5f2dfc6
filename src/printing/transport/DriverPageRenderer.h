#pragma once

#include "printing/MonochromeBitmap.h"
#include "printing/ResolvedPrintJobV3.h"

#include <QByteArray>
#include <QSizeF>

// A label job drawn as the one page of a print-queue job: an 8-bit gray image at the queue's
// resolution filling a page exactly the label's size.
namespace DriverPageRenderer {
// Label size in points (µm × 72 ÷ 25400).
QSizeF pagePoints(const ResolvedPrintLabelV3 &label);
// Throws PrintEngineError.
MonochromeBitmap bitmap(const ResolvedPrintJobV3 &job, qint64 dpi);
// A one-page PDF; throws PrintEngineError.
QByteArray pdf(const ResolvedPrintJobV3 &job, qint64 dpi);
// The PDF of a ready page bitmap on a page of the given size in points.
QByteArray pdfForBitmap(const MonochromeBitmap &bitmap, QSizeF pagePoints);
} // namespace DriverPageRenderer
