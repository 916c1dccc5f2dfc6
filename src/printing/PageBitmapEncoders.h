#pragma once

#include "printing/PrintEngine.h"

// Sends an already drawn page as one TSPL BITMAP or CPCL CG graphic, cut to its inked box when cheaper.
namespace WholePageBitmapEncoder {
EncodedPrintJob encode(const MonochromeBitmap &page, const ResolvedPrintJobV3 &job, const PrinterProfile &profile,
                       qint64 widthDots, qint64 heightDots);

struct Packet {
    qint64 x = 0;
    qint64 y = 0;
    qint64 byteWidth = 0;
    qint64 rows = 0;
    QByteArray header(bool cpcl) const;
    qint64 wireCost(bool cpcl) const;
    bool operator==(const Packet &) const = default;
};
} // namespace WholePageBitmapEncoder

// Sends an already drawn page as one graphic per band of rows, each cut to its inked columns.
namespace BandedPageBitmapEncoder {
EncodedPrintJob encode(const MonochromeBitmap &page, const ResolvedPrintJobV3 &job, const PrinterProfile &profile,
                       qint64 widthDots, qint64 heightDots);

struct InkSpan {
    qint64 start = 0;
    qint64 end = 0;
    qint64 minX = 0;
    qint64 maxX = -1;
    bool operator==(const InkSpan &) const = default;
};
QList<InkSpan> mergeShortRuns(const std::vector<qint64> &rowMinX, const std::vector<qint64> &rowMaxX, qint64 end,
                              qint64 minimumRows);
WholePageBitmapEncoder::Packet makePacket(const InkSpan &span, qint64 width, qint64 minimumByteWidth);
} // namespace BandedPageBitmapEncoder
