/*
 * Turns a tag layout into what the editor shows: sizes in micrometres and printer dots, sample
 * texts, gray rasters of the printed dots, and bounds in logical units. An element's text comes
 * from TagPreviewContent, its sizes are checked and converted by TagGeometry, and TagRasterPreview
 * then draws it through the rasterizer or takes it from a shared cache. TagPreviewElementMetrics
 * measures with those same rasters and falls back to font metrics when there is none. The cache
 * and the rasterization counter are process-wide and have no lock, so the calls belong on the UI
 * thread. Size failures travel as empty optionals or null pointers, not as exceptions.
 */
#include "TagPreviewSupport.h"

#include "core/FlexibleValues.h"
#include "platform/BundledFonts.h"
#include "platform/TextInk.h"
#include "printing/TextBitmapRasterizer.h"
#include "printing/PrinterProfile.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QLocale>
#include <QTimeZone>
#include <cmath>
#include <list>

namespace TagGeometry {
// The figures in the text repeat kMaxLabelUm and kMaxFontUm from the header, so a changed limit
// has to be changed here too.
const QString kSizeLimitMessage = QStringLiteral("标签尺寸超出范围：宽高最多 1000 mm，字号最多 200 mm");

// Four resolutions pass unchanged; anything else, zero and negative values included, becomes 203,
// so later dot arithmetic always has a positive dpi.
qint64 resolution(qint64 dpi)
{
    return dpi == 200 || dpi == 203 || dpi == 300 || dpi == 600 ? dpi : 203;
}

std::optional<qint64> roundedInteger(double value)
{
    // Up to 2^53 a double holds every whole number exactly, and the value fits a qint64. Checking
    // before the cast matters because converting NaN or an out-of-range double to an integer is
    // undefined.
    if (!std::isfinite(value) || std::abs(value) > 9007199254740992.0)
        return std::nullopt;
    return qint64(std::round(value));
}

qint64 dots(qint64 um, qint64 dpi) { return PhysicalPrintGeometry::dots(um, dpi); }

std::optional<qint64> labelUm(double millimetres)
{
    // Must come before the clamp: std::max would turn negative infinity into 1.0 and pass it off
    // as a 1 mm label.
    if (!std::isfinite(millimetres))
        return std::nullopt;
    // A side below 1 mm counts as 1 mm: 0.2 gives 1000 µm, 40 gives 40000 µm. The limit is tested
    // after rounding, so exactly 1000 mm is still accepted.
    const auto um = roundedInteger(std::max(millimetres, 1.0) * 1000);
    if (!um || *um > kMaxLabelUm)
        return std::nullopt;
    return um;
}

std::optional<qint64> fontUm(double fontSize, qint64 widthUm)
{
    // The font size is a share of the 300-unit label width: 24 on a 40000 µm label is 24 / 300 ×
    // 40000 = 3200 µm, and 1500 gives just the permitted 200000. A font size that is not finite
    // stays so through the arithmetic and is refused by roundedInteger.
    const auto um = roundedInteger(fontSize / kLogicalWidth * double(widthUm));
    if (!um || *um > kMaxFontUm)
        return std::nullopt;
    // Zero and negative font sizes end as 1 µm instead of being refused; only the upper limit
    // refuses.
    return std::max<qint64>(*um, 1);
}

// Looks at the label's width and the font only, because the font's physical size hangs on the
// width. A label that is too tall still counts as drawable here and is caught by
// sizeLimitViolation.
bool isDrawable(const TagElement &element, const TagLayout &layout)
{
    const auto width = labelUm(layout.tagWidth);
    return width && fontUm(element.fontSize, *width);
}

QString sizeLimitViolation(const TagLayout &layout)
{
    if (!labelUm(layout.tagWidth) || !labelUm(layout.tagHeight))
        return kSizeLimitMessage;
    for (const TagElement &element : layout.elements) {
        // Every element repeats the width check, but the width has already passed above, so a
        // failure here means the font is too tall.
        if (!isDrawable(element, layout))
            return kSizeLimitMessage;
    }
    return {};
}
} // namespace TagGeometry

namespace TagPreviewFont {
// The first call decides for the whole process, since the static keeps its result. It therefore
// has to come after the QGuiApplication exists; an earlier call would fix the answer at false.
bool registration()
{
    // Fonts need the GUI application; a plain core process draws nothing.
    static const bool registered = [] {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return false;
        BundledFonts::ensureRegistered();
        return true;
    }();
    return registered;
}

// Estimates a text's box from font metrics, without rasterizing. It is the fallback where no
// raster can be had, so its result is close to the printed size but not dot-exact.
QSizeF logicalTextSize(const QString &text, double fontSize, bool bold)
{
    registration();
    // A font size that is not finite is measured as 1. The upper bound keeps the scaled box
    // finite.
    const double size = std::isfinite(fontSize) ? std::clamp(fontSize, 1.0, 1e6) : 1.0;
    // Measured at a fixed size and scaled: the face is unhinted, so it scales linearly.
    constexpr int kReference = 100;
    const QFontMetricsF metrics(BundledFonts::labelFont(kReference, bold));
    // The rectangle is far larger than a label's text, so it does not constrain the measurement.
    // An empty text is measured as one space, which gives the box the height of a line.
    const QRectF box = metrics.boundingRect(QRectF(0, 0, 1e7, 1e7), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                                            text.isEmpty() ? QStringLiteral(" ") : text);
    const double scale = size / kReference;
    // Rounded up so that the box does not cut the text, and at least 1 so that callers can divide
    // by it. A box 250 wide at the reference size becomes 60 at font size 24.
    return {std::max(std::ceil(box.width() * scale), 1.0), std::max(std::ceil(box.height() * scale), 1.0)};
}
} // namespace TagPreviewFont

namespace TagPreviewContent {
// The moment is converted to the system's time zone first, so a QDateTime held in UTC shows local
// time.
QString timestamp(const QDateTime &at)
{
    return QLocale(QLocale::Chinese, QLocale::China)
        .toString(at.toTimeZone(QTimeZone::systemTimeZone()), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString value(const TagElement &element, const QDateTime &at)
{
    // A TIME element ignores its stored value and follows the given moment. The order sample
    // stands in only while an ORDER_STAT element has no value; other types show what is stored,
    // even if that is empty.
    if (element.tagElementType == u"TIME")
        return timestamp(at);
    if (element.tagElementType == u"ORDER_STAT" && element.elementValue.isEmpty())
        return QStringLiteral("您共拍 7 单，共 18");
    return element.elementValue;
}

namespace {
// The element's title before a value, as the label prints them.
QString titled(const TagElement &element, const QString &shown)
{
    // The title is trimmed but the value is not. Title "No." with value "12" gives "No. 12"; a
    // blank title gives "12" alone, and an empty value gives "No." without a trailing space.
    const QString key = trimmedUnicode(element.elementKey);
    if (key.isEmpty())
        return shown;
    return shown.isEmpty() ? key : key + QLatin1Char(' ') + shown;
}
} // namespace

QString text(const TagElement &element, const QDateTime &at) { return titled(element, value(element, at)); }

QStringList carriedValues(const TagElement &element, const QDateTime &at)
{
    // The element's own value stays first, and for UNIQUE_NUMBER and USER_INDEX two longer samples
    // follow, so these carry three values and other types one. fitToLabel measures each of them.
    QStringList values{value(element, at)};
    if (element.tagElementType == u"UNIQUE_NUMBER" || element.tagElementType == u"USER_INDEX")
        values << QStringLiteral("8888") << QStringLiteral("viewer_1009");
    return values;
}

QStringList carriedTexts(const TagElement &element, const QDateTime &at)
{
    QStringList texts;
    for (const QString &shown : carriedValues(element, at))
        texts << titled(element, shown);
    return texts;
}

TagLayout resolvingDynamicValues(const TagLayout &layout, const QDateTime &at)
{
    // Works on a copy, so the caller's layout keeps its stored values.
    TagLayout copy = layout;
    // Formatted once before the loop, so several TIME elements on a label show the same second.
    const QString now = timestamp(at);
    for (TagElement &element : copy.elements) {
        if (element.tagElementType == u"TIME")
            element.elementValue = now;
    }
    return copy;
}
} // namespace TagPreviewContent

namespace {
// Least recently used first out, bounded by entries and by image bytes.
class TagRasterCache {
public:
    // Returns the raster and marks it as the most recently used, or gives null on a miss.
    TagRasterPreview::Ptr find(const QString &key)
    {
        const auto it = m_index.constFind(key);
        if (it == m_index.constEnd())
            return nullptr;
        // splice relinks the node at the front without copying it, and list iterators stay valid
        // through that, so the one stored in m_index needs no update.
        m_order.splice(m_order.begin(), m_order, *it);
        return (*it)->preview;
    }

    void insert(const QString &key, TagRasterPreview::Ptr preview)
    {
        // A gray image takes one byte per dot, so width times height is its size: 200 × 50 dots
        // count as 10000 bytes. The preview must not be null.
        const qint64 bytes = preview->widthDots * preview->heightDots;
        // One raster larger than the whole budget is drawn but never kept.
        if (bytes > TagRasterPreview::kCacheBytes)
            return;
        // An entry already under this key goes first; otherwise its bytes would stay counted and
        // its list node would be left without an index entry.
        if (const auto it = m_index.constFind(key); it != m_index.constEnd())
            drop(*it);
        m_order.push_front({key, std::move(preview), bytes});
        m_index.insert(key, m_order.begin());
        m_bytes += bytes;
        // Evicts from the back until both limits hold. The new entry sits at the front and fits
        // the budget by itself, so the loop stops before reaching it.
        while (!m_order.empty()
               && (qsizetype(m_order.size()) > TagRasterPreview::kCacheEntries
                   || m_bytes > TagRasterPreview::kCacheBytes))
            drop(std::prev(m_order.end()));
    }

    qsizetype count() const { return qsizetype(m_order.size()); }
    qint64 bytes() const { return m_bytes; }
    void clear()
    {
        m_order.clear();
        m_index.clear();
        m_bytes = 0;
    }

private:
    // The key is stored here as well as in the index, so that an entry evicted from the end of the
    // list can also be removed from the hash.
    struct Entry {
        QString key;
        TagRasterPreview::Ptr preview;
        qint64 bytes;
    };
    // The one place where single entries leave. It keeps the list, the index and the byte count in
    // step.
    void drop(std::list<Entry>::iterator it)
    {
        m_bytes -= it->bytes;
        // Has to run before the erase, since the key being removed lives inside the list node.
        m_index.remove(it->key);
        m_order.erase(it);
    }

    // Front is the most recently used entry, back is the next to be evicted.
    std::list<Entry> m_order;
    QHash<QString, std::list<Entry>::iterator> m_index;
    // The sum of the bytes of all entries in m_order.
    qint64 m_bytes = 0;
};

// Built at first use and shared by every preview in the process.
TagRasterCache &rasterCache()
{
    static TagRasterCache cache;
    return cache;
}

// Goes up just before an attempt at drawing, so attempts that throw are counted too.
quint64 g_rasterizations = 0;
} // namespace

QString TagRasterPreview::cacheKey(const QString &text, qint64 resolution, qint64 widthUm, double fontSize,
                                         bool bold, bool mirror)
{
    // The separator keeps neighbouring fields apart: without it, text "A1" at 203 dpi and text "A"
    // at 1203 would begin alike.
    const QChar separator(0x1F);
    // The shortest floating-point form reads back as the same double, so two different font sizes
    // cannot share a key. A setting that changes the drawn dots must be added here, or stale
    // rasters would be returned.
    return text + separator + QString::number(resolution) + separator + QString::number(widthUm) + separator
        + QString::number(fontSize, 'g', QLocale::FloatingPointShortest) + separator
        + (bold ? QStringLiteral("bold") : QStringLiteral("regular")) + separator
        + (mirror ? QStringLiteral("mirror") : QStringLiteral("normal"));
}

namespace {
// What a raster of one element is drawn from: its text, sizes in dots and the cache key of the
// whole text at its size. None for blank text or an element beyond the size limits.
struct RasterInputs {
    QString text;
    qint64 dpi = 203;
    qint64 labelWidthDots = 1;
    qint64 fontDots = 1;
    // Distance of the element's anchor from the label's left edge; render subtracts it from the
    // label width to find the room for the text.
    qint64 originDots = 0;
    QString key;
};

std::optional<RasterInputs> rasterInputs(const TagElement &element, const TagLayout &layout,
                                         const std::optional<QString> &text)
{
    RasterInputs in;
    // A text given by the caller is used as it is, even if empty. Without one the stored title and
    // value are joined untrimmed, and a TIME element then shows its stored value.
    in.text = text ? *text
                   : (element.elementKey.isEmpty() ? element.elementValue
                                                   : element.elementKey + QLatin1Char(' ') + element.elementValue);
    if (TextInk::drawsNothing(in.text))
        return std::nullopt;
    in.dpi = TagGeometry::resolution(layout.dpi);
    const auto widthUm = TagGeometry::labelUm(layout.tagWidth);
    if (!widthUm)
        return std::nullopt;
    const auto fontUm = TagGeometry::fontUm(element.fontSize, *widthUm);
    if (!fontUm)
        return std::nullopt;
    // With the header's formula a 40 mm label at 203 dpi is 203 × 40000 / 25400, rounded to 320
    // dots. The minimum of 1 lets callers divide by the width.
    in.labelWidthDots = std::max<qint64>(TagGeometry::dots(*widthUm, in.dpi), 1);
    in.fontDots = std::max<qint64>(TagGeometry::dots(*fontUm, in.dpi), 1);
    // Where the print job puts the element: its fraction of the label in whole micrometres.
    const double x = std::isfinite(element.x) ? std::clamp(element.x, 0.0, 1.0) : 0.0;
    // Two roundings in this order, first to micrometres and then to dots: x = 0.5 on 40000 µm is
    // 20000 µm, or 160 dots at 203 dpi.
    in.originDots = TagGeometry::dots(qint64(std::round(x * double(*widthUm))), in.dpi);
    in.key = TagRasterPreview::cacheKey(in.text, in.dpi, *widthUm, element.fontSize, element.bond, element.mirrorImage);
    return in;
}

// The 1-bit raster as a gray image, or none when the image cannot be made.
TagRasterPreview::Ptr grayPreview(const MonochromeBitmap &bitmap, qint64 labelWidthDots, bool asAsked)
{
    const qint64 width = bitmap.width();
    const qint64 height = bitmap.height();
    // Checked before the buffer is allocated and before the sides are narrowed to int for QImage.
    if (!fitsBitmapLimit(width, height))
        return nullptr;
    // Starts as all paper, so the loop below writes only the ink dots.
    auto gray = std::make_shared<QByteArray>(qsizetype(width * height), char(255));
    const std::vector<uint8_t> &pixels = bitmap.blackPixels();
    char *out = gray->data();
    // Pixels are matched index for index, so the bitmap must hold no more than width × height of
    // them, row after row.
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i])
            out[i] = 0;
    }
    // Rows of exactly `width` bytes; the image keeps the buffer alive.
    auto *holder = new std::shared_ptr<QByteArray>(gray);
    // The row length is passed explicitly because QImage otherwise expects rows padded to four
    // bytes: a 61-dot row would be read as 64 and the picture would shear.
    QImage image(reinterpret_cast<const uchar *>(gray->constData()), int(width), int(height), int(width),
                 QImage::Format_Grayscale8, [](void *p) { delete static_cast<std::shared_ptr<QByteArray> *>(p); },
                 holder);
    if (image.isNull())
        return nullptr;
    auto preview = std::make_shared<TagRasterPreview>();
    preview->image = std::move(image);
    preview->widthDots = width;
    preview->heightDots = height;
    preview->trimOffsetX = bitmap.trimOffsetX();
    preview->trimOffsetY = bitmap.trimOffsetY();
    preview->labelWidthDots = labelWidthDots;
    preview->asAsked = asAsked;
    return preview;
}

// The print engine's rasterizer and settings, so the canvas shows the printed dots.
const TextBitmapRasterizer kPreviewRasterizer{190, 4};
} // namespace

TagRasterPreview::Ptr TagRasterPreview::render(const TagElement &element,
                                                           const TagLayout &layout,
                                                           const std::optional<QString> &text)
{
    const auto in = rasterInputs(element, layout, text);
    if (!in)
        return nullptr;
    // Text from the right edge on never prints; the canvas keeps the least of it to hold on to.
    const qint64 room = std::max<qint64>(in->labelWidthDots - in->originDots, 1);
    // The whole text at its size is what prints wherever it fits, so elements that fit share it.
    if (Ptr whole = rasterCache().find(in->key); whole && whole->trimOffsetX + whole->widthDots <= room)
        return whole;
    // A shrunk or cut line depends on the room as well, so its key carries one more field. Moving
    // the element so that the room goes from 160 to 159 dots makes a new raster.
    const QString fittedKey = in->key + QChar(0x1F) + QString::number(room);
    if (Ptr cached = rasterCache().find(fittedKey))
        return cached;
    ++g_rasterizations;
    Ptr preview;
    // Whatever is thrown while drawing becomes a null preview. Nothing is cached in that case, so
    // the next call tries again.
    try {
        const TextBitmapRasterizer::FittedLine line =
            kPreviewRasterizer.fit(in->text, in->fontDots, element.bond, element.mirrorImage, room, in->labelWidthDots, in->dpi);
        preview = grayPreview(line.bitmap, in->labelWidthDots, line.asAsked);
    } catch (...) {
        return nullptr;
    }
    // A line that came out whole goes under the shared key, where renderWhole and elements at
    // other places find it; a fitted one stays tied to its room.
    if (preview)
        rasterCache().insert(preview->asAsked ? in->key : fittedKey, preview);
    return preview;
}

TagRasterPreview::Ptr TagRasterPreview::renderWhole(const TagElement &element, const TagLayout &layout,
                                                    const QString &text)
{
    const auto in = rasterInputs(element, layout, text);
    // Room to the right of the element plays no part here. Only the label's full width is passed
    // to the check, so the result does not change when the element is moved.
    if (!in || !TextBitmapRasterizer::triesWhole(in->text, in->fontDots, in->labelWidthDots))
        return nullptr;
    if (Ptr cached = rasterCache().find(in->key))
        return cached;
    ++g_rasterizations;
    Ptr preview;
    try {
        preview = grayPreview(kPreviewRasterizer.rasterize(in->text, in->fontDots, element.bond, element.mirrorImage),
                              in->labelWidthDots, true);
    } catch (...) {
        return nullptr;
    }
    // Same key as in render, so a raster made for measuring is reused for drawing. It may be wider
    // than the room at some place, which is why render tests the width of a whole raster before
    // returning it.
    if (preview)
        rasterCache().insert(in->key, preview);
    return preview;
}

qsizetype TagRasterPreview::cachedCount() { return rasterCache().count(); }
qint64 TagRasterPreview::cachedBytes() { return rasterCache().bytes(); }
quint64 TagRasterPreview::rasterizationCount() { return g_rasterizations; }
// Empties the cache but leaves g_rasterizations running, so a count has to be compared with an
// earlier reading.
void TagRasterPreview::clearCacheForTesting() { rasterCache().clear(); }

namespace TagPreviewElementMetrics {
// Falls through four cases in order: placeholder, em square, raster, font metrics. Only the raster
// case can give an offset from the anchor; the others start at 0, 0.
QRectF logicalBounds(const TagElement &element, const TagLayout &layout, const QString &text)
{
    if (!TagGeometry::isDrawable(element, layout))
        return {0, 0, kPlaceholderSize, kPlaceholderSize};
    if (TextInk::drawsNothing(text)) {
        // Prints nothing; the editor still needs a box to show it by: one em square.
        const double em = std::isfinite(element.fontSize) ? std::clamp(element.fontSize, 1.0, 1e6) : 1.0;
        return {0, 0, em, em};
    }
    if (const auto preview = TagRasterPreview::renderWhole(element, layout, text)) {
        // Converts dots to logical units: on a 320-dot label the factor is 300 / 320 = 0.9375, so
        // 64 dots become 60 units.
        const double scale = TagGeometry::kLogicalWidth / double(std::max<qint64>(preview->labelWidthDots, 1));
        return {double(std::max<qint64>(preview->trimOffsetX, 0)) * scale,
                double(std::max<qint64>(preview->trimOffsetY, 0)) * scale,
                double(std::max<qint64>(preview->widthDots, 1)) * scale,
                double(std::max<qint64>(preview->heightDots, 1)) * scale};
    }
    // Reached when the text is too long to be drawn whole or its raster failed. The estimate still
    // gives fitToLabel a width to shrink by.
    const QSizeF size = TagPreviewFont::logicalTextSize(text, element.fontSize, element.bond);
    return {0, 0, size.width(), size.height()};
}

void fitToLabel(TagLayout &layout, const QDateTime &at, double minFontSize)
{
    constexpr double kMargin = 3; // logical units, about 0.4 mm on a 40 mm label
    // The height in the same units as the width: 40 × 30 mm gives 300 × 30 / 40 = 225. The test
    // for a positive width avoids a division by zero.
    const double labelHeight = layout.tagWidth > 0 ? TagGeometry::kLogicalWidth * layout.tagHeight / layout.tagWidth : 0;
    for (TagElement &element : layout.elements) {
        const QStringList texts = TagPreviewContent::carriedTexts(element, at);
        const double left = element.x * TagGeometry::kLogicalWidth;
        const double top = element.y * labelHeight;
        // The raster's rounding makes the width not quite proportional to the size: a few steps.
        for (int step = 0; step < 8 && element.fontSize > minFontSize; ++step) {
            // Starts at 1 and is only ever lowered, so a font is never enlarged. The text needing
            // the strongest reduction decides.
            double room = 1;
            for (const QString &text : texts) {
                const QRectF box = logicalBounds(element, layout, text);
                // An element at 150 whose box reaches 200 has 147 / 200 = 0.735 of the width it
                // needs. An anchor inside the margin or past the edge gives zero or less, which
                // takes the font straight to the minimum.
                const double fits = std::min((TagGeometry::kLogicalWidth - kMargin - left) / box.right(),
                                             (labelHeight - kMargin - top) / box.bottom());
                if (std::isfinite(fits))
                    room = std::min(room, fits);
            }
            if (room >= 1)
                break;
            // Rounding down makes each step strictly smaller: 24 × 0.735 = 17.64 becomes 17. The
            // next pass measures again at the new size.
            element.fontSize = std::max(minFontSize, std::floor(element.fontSize * room));
        }
    }
}
} // namespace TagPreviewElementMetrics
