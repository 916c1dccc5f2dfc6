#pragma once

#include "models/SettingsModels.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <memory>
#include <optional>

// Units of a tag layout: the label is 300 logical units wide; sizes are millimetres, printer dots
// are round(dpi × µm / 25400) at 200, 203, 300 or 600 dpi (any other resolution counts as 203).
// A label wider than 1,000 mm or a font taller than 200 mm is refused, as print jobs are.
namespace TagGeometry {
inline constexpr double kLogicalWidth = 300;
inline constexpr qint64 kMaxLabelUm = 1'000'000;
inline constexpr qint64 kMaxFontUm = 200'000;

qint64 resolution(qint64 dpi);
// Half away from zero; none for a value that is not finite or not within ±2^53.
std::optional<qint64> roundedInteger(double value);
qint64 dots(qint64 um, qint64 dpi);
// round(max(tagWidth, 1) × 1000); none when not finite or above the label limit.
std::optional<qint64> labelUm(double millimetres);
// max(round(fontSize / 300 × widthUm), 1); none when not finite or above the font limit.
std::optional<qint64> fontUm(double fontSize, qint64 widthUm);
// Whether the element can be drawn at its size on this layout.
bool isDrawable(const TagElement &element, const TagLayout &layout);
// The first size limit the layout breaks, as a message; empty when it keeps all of them.
QString sizeLimitViolation(const TagLayout &layout);
extern const QString kSizeLimitMessage;
} // namespace TagGeometry

namespace TagPreviewFont {
// Registers the application's CJK fonts once per process; true when they are available.
bool registration();
// One line of text in logical units (the font size is in logical units).
QSizeF logicalTextSize(const QString &text, double fontSize, bool bold);
} // namespace TagPreviewFont

namespace TagPreviewContent {
QString timestamp(const QDateTime &at);
QString value(const TagElement &element, const QDateTime &at);
QString text(const TagElement &element, const QDateTime &at);
TagLayout resolvingDynamicValues(const TagLayout &layout, const QDateTime &at);
// The values a live label may put in the element, its own sample first: a buyer's number runs to
// four digits and a platform's short id ("viewer_1009") takes its place where the platform gives one.
QStringList carriedValues(const TagElement &element, const QDateTime &at);
// The element's title with each of those values, as printed.
QStringList carriedTexts(const TagElement &element, const QDateTime &at);
} // namespace TagPreviewContent

// The 1-bit raster of one element as the printer draws it, as an 8-bit gray image (255 paper,
// 0 ink), with where it lies in the element's text box. Rendered on the UI thread and cached.
struct TagRasterPreview {
    QImage image;
    qint64 widthDots = 0;
    qint64 heightDots = 0;
    qint64 trimOffsetX = 0;
    qint64 trimOffsetY = 0;
    qint64 labelWidthDots = 1;
    // Drawn whole at the element's own size (not shrunk or cut to fit the room left on the label).
    bool asAsked = true;

    using Ptr = std::shared_ptr<const TagRasterPreview>;

    // The element as the print engine lays it out from its place: smaller or cut with an ellipsis
    // where it would run past the label's right edge. None for blank text, an element beyond the
    // size limits, or a failed raster.
    static Ptr render(const TagElement &element, const TagLayout &layout,
                      const std::optional<QString> &text = std::nullopt);
    // The whole text at the element's own size, wherever it lies; none also for a text too long
    // to fit the label at that size, which is never drawn whole.
    static Ptr renderWhole(const TagElement &element, const TagLayout &layout, const QString &text);
    // The cache key: text, resolution, width µm, font size, weight, mirroring (what a raster drawn
    // whole depends on; a fitted one adds the room it was fitted to).
    static QString cacheKey(const QString &text, qint64 resolution, qint64 widthUm, double fontSize, bool bold,
                            bool mirror);

    // At most 256 entries and this many image bytes, least recently used first out.
    static constexpr qsizetype kCacheEntries = 256;
    static constexpr qint64 kCacheBytes = 48 * 1024 * 1024;
    static qsizetype cachedCount();
    static qint64 cachedBytes();
    // Rasterisations done by this process (cache misses that reached the rasterizer).
    static quint64 rasterizationCount();
    static void clearCacheForTesting();
};

namespace TagPreviewElementMetrics {
// Bounds in logical units relative to the element's anchor, of its whole text at its own size
// (placing and fitting go by what the element asks for). An element beyond the size limits is a
// placeholder square of kPlaceholderSize units; one whose text draws nothing, a square one em wide.
QRectF logicalBounds(const TagElement &element, const TagLayout &layout, const QString &text);
inline constexpr double kPlaceholderSize = 24;

// Lowers each element's font, never below `minFontSize`, until its whole text (title and the
// widest value it carries, as printed at `at`) lies on the label with a small margin. A title in a
// long language otherwise pushes the value off the label, and a four-digit number prints cut.
void fitToLabel(TagLayout &layout, const QDateTime &at, double minFontSize);
} // namespace TagPreviewElementMetrics
