#pragma once

#include "printing/TextBitmapRasterizer.h"
#include "printing/MonochromeBitmap.h"
#include "printing/PrinterProfile.h"
#include "printing/ResolvedPrintJobV3.h"

#include <QByteArray>
#include <QString>
#include <utility>

struct EncodedPrintJob {
    QString jobId;
    PrinterInstructionLanguage language = PrinterInstructionLanguage::tspl;
    qint64 dpi = 0;
    qint64 widthDots = 0;
    qint64 heightDots = 0;
    QByteArray bytes;
    // How many times the transport sends `bytes` in a row: the copies of an ESC/POS label, which has
    // no copy count of its own (TSPL and CPCL carry theirs in the program, so 1 there).
    qint64 repeatCount = 1;
    bool operator==(const EncodedPrintJob &) const = default;
};

struct PageGeometry {
    qint64 requestedWidthDots = 0;
    qint64 widthDots = 0;
    qint64 heightDots = 0;
    qint64 renderDpi = 0;

    // Throws PrintEngineError::invalidJob "标签 dots 尺寸无效".
    static PageGeometry resolve(const ResolvedPrintLabelV3 &label, const PrinterProfile &profile);
    // The page of a print queue at its own resolution.
    static PageGeometry atResolution(const ResolvedPrintLabelV3 &label, qint64 dpi);
};

// Where one job element lands on the page.
struct ElementPlacement {
    qint64 x = 0;
    qint64 y = 0;
    qint64 fontDots = 1;
    std::optional<QString> nativeText;
    // A picture made for this placement, or the element's own when it is used unchanged (a whole
    // page is not copied); the element must outlive the placement.
    std::optional<MonochromeBitmap> made;
    const MonochromeBitmap *borrowed = nullptr;
    // Null for native text.
    const MonochromeBitmap *bitmap() const { return made ? &*made : borrowed; }
};

// Turns a resolved print job and a printer profile into the printer's byte program.
class PrintEngine {
public:
    TextBitmapRasterizer rasterizer;

    // Most elements one job may hold, and the largest printer program (one copy) made.
    static constexpr qsizetype kMaxElements = 500;
    static constexpr qint64 kMaxProgramBytes = 32 * 1024 * 1024;

    // Throws PrintEngineError, and nothing else (running out of memory included).
    EncodedPrintJob encode(const ResolvedPrintJobV3 &job, const PrinterProfile &profile) const;
    // The page as one bitmap, without the label's 180° turn. Throws PrintEngineError.
    MonochromeBitmap renderOrderBitmap(const ResolvedPrintJobV3 &job, const PrinterProfile &profile,
                                       const PageGeometry &page) const;

    static MonochromeBitmap center(const MonochromeBitmap &bitmap, qint64 width, qint64 height);
    static QString closestTSPLFont(qint64 fontDots);
    static std::pair<int, int> closestCPCLFont(qint64 fontDots);

    // Element placement shared by the encoders and the page bitmap. Nothing when the element is not visible.
    std::optional<ElementPlacement> place(const ResolvedPrintElementV3 &element, const ResolvedPrintLabelV3 &label,
                                          const PrinterProfile &profile, qint64 dpi, qint64 width, qint64 height,
                                          bool allowNative, bool applyLabelRotation) const;

    QByteArray encodeTSPL(const ResolvedPrintJobV3 &job, const PrinterProfile &profile, qint64 widthDots,
                          qint64 heightDots) const;
    QByteArray encodeCPCL(const ResolvedPrintJobV3 &job, const PrinterProfile &profile, qint64 widthDots,
                          qint64 heightDots) const;
    QByteArray encodeEscPos(const ResolvedPrintJobV3 &job, const PrinterProfile &profile, qint64 widthDots,
                            qint64 heightDots) const;

private:
    EncodedPrintJob encodeChecked(const ResolvedPrintJobV3 &job, const PrinterProfile &profile) const;
};

// Printer command text helpers shared by the encoders.
namespace PrinterCommandText {
// Micrometres as millimetres with three decimals and a point.
QByteArray millimetres(qint64 um);
// SIZE, media line and setup block of a TSPL page.
QByteArray tsplPageSetup(const ResolvedPrintLabelV3 &label);
QByteArray cpclHeader(const ResolvedPrintLabelV3 &label, const PrinterProfile &profile, qint64 width, qint64 height);
qint64 copies(const ResolvedPrintLabelV3 &label);
// The command that opens a graphic of `rows` rows of `byteWidth` bytes at (x, y): TSPL BITMAP or CPCL CG.
QByteArray graphicHeader(bool cpcl, qint64 x, qint64 y, qint64 byteWidth, qint64 rows);
// The lines that close a page and print it.
QByteArray pageEnd(bool cpcl, const ResolvedPrintLabelV3 &label);
} // namespace PrinterCommandText
