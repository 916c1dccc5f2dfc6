/*
 * Draws tag elements into Qt Quick items, one at a time for editing or as a whole label. Both
 * items go through paintTagElement, which draws at the painter's origin and takes its scale from
 * the canvas width, so an element looks the same in either. In the single-element item, setters
 * store an input and call refresh, which schedules a paint; paint then works out the text and
 * remembers it, and setPreviewTime compares against that text to skip clock ticks that change
 * nothing. The label view places its elements itself by moving the painter's origin before each
 * call.
 */
#include "TagElementArtwork.h"

#include "TagTemplateEditor.h"
#include "platform/BundledFonts.h"
#include "platform/TextInk.h"

#include <QPainter>
#include <QPen>

void paintTagElement(QPainter *painter, const TagElement &element, const TagLayout &layout,
                     const QString &text, double canvasWidth)
{
    // The floor keeps the scale positive while the canvas width is still 0, its value until a host
    // sets it.
    const double s = std::max(canvasWidth / TagGeometry::kLogicalWidth, 0.01);
    if (!TagGeometry::isDrawable(element, layout)) {
        // Beyond the printable sizes: a marked square instead of a raster nobody could print.
        const double side = std::max(TagPreviewElementMetrics::kPlaceholderSize * s, 1.0);
        painter->save();
        painter->setPen(QPen(QColor(220, 38, 38), 1, Qt::DashLine));
        painter->setBrush(QColor(254, 226, 226));
        painter->drawRect(QRectF(0, 0, side, side));
        painter->drawLine(QPointF(0, 0), QPointF(side, side));
        painter->drawLine(QPointF(side, 0), QPointF(0, side));
        painter->restore();
        return;
    }
    if (const auto raster = TagRasterPreview::render(element, layout, text)) {
        // Item pixels per printer dot: a canvas 320 wide over a 640-dot label gives 0.5, so a
        // raster 200 dots wide is drawn 100 wide.
        const double r = canvasWidth / double(raster->labelWidthDots);
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter->drawImage(QRectF(0, 0, std::max(double(raster->widthDots) * r, 1.0),
                                  std::max(double(raster->heightDots) * r, 1.0)),
                           raster->image);
        painter->restore();
        return;
    }
    TagPreviewFont::registration();
    QFont font = BundledFonts::labelFont(1, element.bond);
    // Pixel sizes must be whole and above zero: a scale of 0.5 with font size 25 gives 12.5, which
    // rounds to 13.
    font.setPixelSize(std::max(1, int(std::lround(std::max(s * element.fontSize, 1.0)))));
    painter->save();
    painter->setFont(font);
    painter->setPen(Qt::black);
    // Flipping alone would throw the text left of the origin; moving by its width first sends x to
    // w - x, so with a width of 80 a point at 10 lands at 70.
    if (element.mirrorImage) {
        const double w = QFontMetricsF(font).horizontalAdvance(text);
        painter->translate(w, 0);
        painter->scale(-1, 1);
    }
    // drawText takes the baseline, so the ascent brings the top of the line to y = 0.
    painter->drawText(QPointF(0, QFontMetricsF(font).ascent()), text);
    painter->restore();
}

TagElementArtwork::TagElementArtwork(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void TagElementArtwork::refresh()
{
    // Counts requests, not paints: update only schedules, and several calls before a frame can end
    // in one paint.
    ++m_repaints;
    update();
    Q_EMIT inputsChanged();
}

void TagElementArtwork::setElement(const QVariant &value)
{
    const TagElement next = value.value<TagElement>();
    if (next == m_element)
        return;
    m_element = next;
    refresh();
}

void TagElementArtwork::setLayout(const QVariant &value)
{
    // On the early return the earlier layout stays stored, so any further field the drawing comes
    // to read must join this test or its changes are lost.
    const TagLayout next = value.value<TagLayout>();
    // Only what the drawing reads counts: moving another element repaints nothing here.
    if (next.tagWidth == m_layout.tagWidth && next.dpi == m_layout.dpi)
        return;
    m_layout = next;
    refresh();
}

void TagElementArtwork::setCanvasWidth(double width)
{
    if (width == m_canvasWidth)
        return;
    m_canvasWidth = width;
    refresh();
}

void TagElementArtwork::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    refresh();
}

void TagElementArtwork::setPreviewTime(qint64 msecs)
{
    // Stored before the comparison, so a repaint requested later for another reason still uses the
    // latest time.
    m_previewTime = msecs;
    // Only a time element's text depends on the clock.
    const QString text = TagPreviewContent::text(m_element, QDateTime::fromMSecsSinceEpoch(msecs));
    if (text == m_text)
        return;
    refresh();
}

void TagElementArtwork::paint(QPainter *painter)
{
    // Worked out afresh because the element may have changed since the last paint.
    m_text = TagPreviewContent::text(m_element, QDateTime::fromMSecsSinceEpoch(m_previewTime));
    const QRectF box(0, 0, width(), height());
    if (m_active)
        painter->fillRect(box, QColor(255, 240, 226));
    paintTagElement(painter, m_element, m_layout, m_text, m_canvasWidth);
    // Oversized elements already show their placeholder and active ones get their own outline
    // below, so neither needs this box.
    if (!m_active && TagGeometry::isDrawable(m_element, m_layout) && TextInk::drawsNothing(m_text)) {
        // Nothing of it prints: a gray box keeps the element where it can be found and clicked.
        painter->fillRect(box, QColor(241, 245, 249));
        QPen pen(QColor(100, 116, 139), 1);
        pen.setDashPattern({3, 2});
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // A 1-pixel pen is centred on its path, so the half-pixel inset keeps the line inside the
        // item: a box 100 wide gets its sides at 0.5 and 99.5.
        painter->drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    if (m_active) {
        QPen pen(QColor(255, 122, 0), 1);
        pen.setDashPattern({3, 2});
        pen.setMiterLimit(10);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

TagLabelView::TagLabelView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void TagLabelView::setLayout(const QVariant &value)
{
    m_layout = value.value<TagLayout>();
    update();
    Q_EMIT layoutChanged();
}

void TagLabelView::setLayoutText(const QString &text)
{
    m_layoutText = text;
    // Both setters write the same layout, so the last one called decides what is drawn.
    m_layout = TagLayout::parse(text);
    update();
    Q_EMIT layoutChanged();
}

void TagLabelView::paint(QPainter *painter)
{
    const double W = width();
    const double H = height();
    painter->fillRect(QRectF(0, 0, W, H), Qt::white);
    // Rotation turns about the origin and would carry the label out of view without the move: on a
    // 200 by 100 label, (10, 20) lands at (190, 80).
    if (m_layout.rotate == 180) {
        painter->translate(W, H);
        painter->rotate(180);
    }
    // One time for the whole pass, so an element's rectangle and its text are worked out from the
    // same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (const TagElement &element : m_layout.elements) {
        const QRectF rect = TagTemplateEditor::elementRect(element, m_layout, W, H, now);
        // Restoring after each element undoes its offset but keeps the half turn set before the
        // loop.
        painter->save();
        painter->translate(rect.topLeft());
        paintTagElement(painter, element, m_layout, TagPreviewContent::text(element, now), W);
        painter->restore();
    }
}
