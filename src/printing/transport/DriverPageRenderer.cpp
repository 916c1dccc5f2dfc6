/*
 * Turns a validated label job into a single-page PDF for a print queue. The label size is
 * converted twice from micrometres: to dots at the queue's dpi for the bitmap, and to points for
 * the page, so the image fills the page whatever the rounding of the dots. The PDF is then written
 * by hand as five numbered objects, a cross-reference table and a trailer, with byte offsets noted
 * along the way.
 */
#include "printing/transport/DriverPageRenderer.h"

#include "printing/PrintEngine.h"
#include "printing/PrintEngineError.h"
#include "printing/transport/PrinterError.h"

#include <cmath>

namespace {

// Rounds to the nearest dot: 40000 µm at 203 dpi is 319.69, so 320 dots.
qint64 dotsOf(qint64 um, qint64 dpi) { return qint64(std::round(double(um) * double(dpi) / 25400.0)); }

// Fixed notation, because PDF numbers may not carry an exponent.
QByteArray real(double value) { return QByteArray::number(value, 'f', 10); }

} // namespace

namespace DriverPageRenderer {

QSizeF pagePoints(const ResolvedPrintLabelV3 &label)
{
    return {double(label.widthUm) * 72.0 / 25400.0, double(label.heightUm) * 72.0 / 25400.0};
}

MonochromeBitmap bitmap(const ResolvedPrintJobV3 &job, qint64 dpi)
{
    (void)job.validated();
    const qint64 width = dotsOf(job.label.widthUm, dpi);
    const qint64 height = dotsOf(job.label.heightUm, dpi);
    // A side shorter than half a dot rounds to 0 and is refused here, before the engine runs.
    if (width <= 0 || height <= 0)
        throw PrintEngineError::invalidJob(PrinterTexts::dotsInvalid);
    PrinterProfile profile;
    profile.profileId = QStringLiteral("macos-driver");
    profile.language = PrinterInstructionLanguage::tspl;
    profile.dpi = dpi;
    profile.chunkSize = 0;
    profile.supportsNativeASCII = false;
    profile.outputMode = PrinterOutputMode::standard;
    profile.cpclMaxPageWidthDots = std::nullopt;
    profile.connectionMode = PrinterConnectionMode::driver;
    PageGeometry page;
    page.requestedWidthDots = width;
    page.widthDots = width;
    page.heightDots = height;
    page.renderDpi = dpi;
    PrintEngine engine;
    MonochromeBitmap rendered = engine.renderOrderBitmap(job, profile, page);
    // The half turn is applied to the finished bitmap; with any other rotation value the engine's
    // result is returned as it is.
    if (job.label.rotation == 180)
        return rendered.rotated180();
    return rendered;
}

QByteArray pdfForBitmap(const MonochromeBitmap &page, QSizeF points)
{
    const qint64 width = page.width();
    const qint64 height = page.height();
    if (width <= 0 || height <= 0 || !fitsBitmapLimit(width, height))
        throw PrintEngineError::rasterizationFailed(PrinterTexts::pageImageFailed);
    // One byte per dot, 255 white and 0 black.
    QByteArray gray(width * height, char(0xFF));
    const auto &pixels = page.blackPixels();
    // The loop below indexes both buffers up to width × height, so the pixel count has to match
    // exactly.
    if (qint64(pixels.size()) != width * height)
        throw PrintEngineError::rasterizationFailed(PrinterTexts::pageImageFailed);
    char *out = gray.data();
    for (qint64 i = 0; i < width * height; ++i) {
        if (pixels[size_t(i)])
            out[i] = 0;
    }
    // qCompress puts a 4-byte length before the zlib stream that FlateDecode reads.
    QByteArray image = qCompress(gray, 6);
    if (image.size() < 4)
        throw PrintEngineError::rasterizationFailed(PrinterTexts::pdfFailed);
    image.remove(0, 4);
    // Written as !(x > 0) so that NaN is refused too; the isfinite checks catch infinity.
    if (!(points.width() > 0) || !(points.height() > 0) || !std::isfinite(points.width()) || !std::isfinite(points.height()))
        throw PrintEngineError::rasterizationFailed(PrinterTexts::pdfFailed);

    const QByteArray w = real(points.width());
    const QByteArray h = real(points.height());
    // PDF draws an image into a 1 × 1 unit square, so this matrix stretches it to the page's width
    // and height in points.
    const QByteArray content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n";
    QByteArray pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    QList<qint64> offsets;
    // Numbers objects by call order, starting at 1. The references in the bodies, such as "4 0 R"
    // for the image, are fixed text, so the calls below must keep their order.
    auto object = [&](const QByteArray &body) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + ' ' + h
           + "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>");
    object("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height "
           + QByteArray::number(height)
           + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Interpolate false /Filter /FlateDecode /Length "
           + QByteArray::number(image.size()) + " >>\nstream\n" + image + "\nendstream");
    object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream");
    const qint64 xref = pdf.size();
    // Readers expect table entries of exactly 20 bytes, hence the ten-digit padding and the space
    // before each newline. Entry 0 is the free-list head, so five objects give a size of 6.
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray pdf(const ResolvedPrintJobV3 &job, qint64 dpi)
{
    const MonochromeBitmap page = bitmap(job, dpi);
    return pdfForBitmap(page, pagePoints(job.label));
}

} // namespace DriverPageRenderer
