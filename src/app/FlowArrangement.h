#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <optional>

// Left-to-right placement that wraps onto further lines when the width is used up; the first
// item of a line never moves down, however wide it is.
struct FlowArrangement {
    QSizeF size;
    QList<QRectF> frames;

    // `width` may be infinite (everything on one line). `measure(i, proposedWidth)` gives the
    // size of item i; proposedWidth is absent when the width is infinite.
    template <typename Measure>
    static FlowArrangement arrange(double width, qsizetype count, double spacing, double rowSpacing, Measure measure);
};

#include <cmath>

template <typename Measure>
FlowArrangement FlowArrangement::arrange(double width, qsizetype count, double spacing, double rowSpacing,
                                         Measure measure)
{
    const bool finite = std::isfinite(width);
    FlowArrangement result;
    double x = 0, y = 0, lineHeight = 0, widest = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const QSizeF item = measure(i, finite ? std::optional<double>(width) : std::nullopt);
        if (x > 0 && x + item.width() > width) {
            y += lineHeight + rowSpacing;
            x = 0;
            lineHeight = 0;
        }
        result.frames.append(QRectF(x, y, item.width(), item.height()));
        widest = std::max(widest, x + item.width());
        lineHeight = std::max(lineHeight, item.height());
        x += item.width() + spacing;
    }
    result.size = QSizeF(widest, y + lineHeight);
    return result;
}
