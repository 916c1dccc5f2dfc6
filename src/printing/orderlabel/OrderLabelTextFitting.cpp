/*
 * Wraps and measures label text and searches for the largest font size at which it fits a box. The
 * public methods turn a size into a face and hand it to the helpers above them; fitText does so
 * once for each size tried. Wrapping and the width check both take 8 dots off the box width, and
 * these two allowances must stay equal.
 */
#include "OrderLabelRenderer.h"

#include "LargestFit.h"
#include "OrderLabelMath.h"

#include "platform/BundledFonts.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <cmath>

namespace {
QFont faceAt(qint64 font, bool bold)
{
    // Clamped while still 64-bit, before the narrowing to int; a size over the cap is measured
    // with the face of the cap.
    return BundledFonts::labelFont(int(std::clamp<qint64>(font, 1, TextBitmapRasterizer::kMaxFontDots)), bold);
}

// White space, not line breaks, removed at both ends.
QString trimSpaces(const QString &text)
{
    qsizetype start = 0, end = text.size();
    auto blank = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r' && c != QChar(0x2028) && c != QChar(0x2029); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

bool linesFitIn(const QStringList &lines, qint64 width, const QFontMetricsF &metrics)
{
    // A width of 100 allows lines up to 92.01; the extra hundredth absorbs rounding in the
    // measured advance of a line that exactly fills the 92 it was wrapped to.
    const double limit = double(width) - 8.0 + 0.01;
    for (const QString &line : lines)
        if (metrics.horizontalAdvance(line) > limit)
            return false;
    return true;
}

QStringList wrapIn(const QString &text, qint64 width, const QFont &face)
{
    QStringList lines;
    if (width < 1)
        return lines;
    // At least 1, so a box of 8 dots or less still gets a usable break width.
    const double breakWidth = double(std::max<qint64>(1, width - 8));
    QString normalized = text;
    // The pair goes first: replacing lone carriage returns before it would turn one Windows line
    // end into two breaks and add a blank line.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    for (const QString &paragraph : normalized.split(u'\n')) {
        if (paragraph.isEmpty()) {
            // Blank lines are kept because they take up height: "a", an empty line and "b" give
            // three lines, and an empty text gives one.
            lines.append(QString());
            continue;
        }
        QTextLayout layout(paragraph, face);
        QTextOption option;
        // Breaks fall at word boundaries only, so a word wider than the box stays whole and sticks
        // out. linesFitIn catches that, and fitText then counts the size as not fitting.
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(breakWidth);
        }
        layout.endLayout();
        // Qt breaks only between whole characters, so every line is a run of complete clusters.
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            // Qt counts the spaces at a break as part of the line before it; trimmed off, they
            // don't add to the measured width.
            lines.append(trimSpaces(paragraph.mid(line.textStart(), std::max(1, line.textLength()))));
        }
    }
    return lines;
}
} // namespace

qint64 OrderLabelRenderer::faceHeight(qint64 font)
{
    const QFontMetricsF metrics(faceAt(std::max<qint64>(1, font), false));
    // Taken from the regular weight even for bold text, so both weights share one line height.
    return qint64(std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()));
}

qint64 OrderLabelRenderer::lineHeight(qint64 font, qint64 spacing)
{
    // A face height of 20 with spacing 5 gives 29. The floor of 1 keeps a strongly negative
    // spacing from making lines of no height, which would fit any box.
    return std::max<qint64>(1, faceHeight(font) + spacing + 4);
}

double OrderLabelRenderer::measure(const QString &text, qint64 font, bool bold)
{
    return QFontMetricsF(faceAt(std::max<qint64>(1, font), bold)).horizontalAdvance(text);
}

bool OrderLabelRenderer::linesFit(const QStringList &lines, qint64 width, qint64 font, bool bold)
{
    return linesFitIn(lines, width, QFontMetricsF(faceAt(std::max<qint64>(1, font), bold)));
}

QStringList OrderLabelRenderer::wrap(const QString &text, qint64 width, qint64 font, bool bold)
{
    return wrapIn(text, width, faceAt(std::max<qint64>(1, font), bold));
}

OrderLabelTextFit OrderLabelRenderer::fitText(const QString &text, qint64 width, qint64 height, qint64 maximumFont,
                                              qint64 minimumFont, qint64 spacing, bool bold)
{
    const qint64 hi = std::max<qint64>(1, maximumFont);
    // A minimum above the maximum is lowered to it, so the search range is never reversed.
    const qint64 lo = std::min(std::max<qint64>(1, minimumFont), hi);
    auto attempt = [&](qint64 f) {
        OrderLabelTextFit fit;
        fit.font = f;
        // Spacing shrinks with the font: 10 at a maximum size of 40 becomes 5 at size 20.
        const qint64 scaledSpacing = OrderLabelMath::roundHalfAway(double(spacing) * double(f) / double(hi));
        // One face for the wrapping and the width check of this size.
        const QFont face = faceAt(f, bold);
        fit.lines = wrapIn(text, width, face);
        fit.lineHeight = lineHeight(f, scaledSpacing);
        // The width test is needed on its own: a width below 1 wraps to no lines at all, which
        // would pass both other checks.
        fit.fits = width >= 9 && qint64(fit.lines.size()) * fit.lineHeight <= height
            && linesFitIn(fit.lines, width, QFontMetricsF(face));
        return fit;
    };
    return largestFittingSize<OrderLabelTextFit>(lo, hi, attempt);
}
