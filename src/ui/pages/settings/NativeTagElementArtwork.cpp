/*
 * Draws label elements for the screen, both one at a time as editable items and together as a
 * whole label. A shared function paints one element at the painter's origin, and the callers
 * decide where that origin lies and how wide the canvas is. On the single-element item, a setter
 * that sees a real change stores it and goes through refresh, which schedules the repaint and
 * announces the new inputs. Painting resolves the element's text and remembers it, and the preview
 * clock compares against that text to decide whether a tick needs a repaint.
 */
#include "NativeTagElementArtwork.h"

#include "NativeTagTemplateEditor.h"
#include "platform/BundledFonts.h"

#include <QPainter>
#include <QPen>

void paintTagElement(QPainter *painter, const NativeTagElement &element, const NativeTagLayout &layout,
                     const QString &text, double canvasWidth)
{
    // Canvas units per logical label unit; the floor keeps the scale positive while the item still
    // has no width.
    const double s = std::max(canvasWidth / NativeTagGeometry::kLogicalWidth, 0.01);
    if (!NativeTagGeometry::isDrawable(element, layout)) {
        // Beyond the printable sizes: a marked square instead of a raster nobody could print.
        const double side = std::max(NativeTagPreviewElementMetrics::kPlaceholderSize * s, 1.0);
        painter->save();
        painter->setPen(QPen(QColor(220, 38, 38), 1, Qt::DashLine));
        painter->setBrush(QColor(254, 226, 226));
        painter->drawRect(QRectF(0, 0, side, side));
        painter->drawLine(QPointF(0, 0), QPointF(side, side));
        painter->drawLine(QPointF(side, 0), QPointF(0, side));
        painter->restore();
        return;
    }
    // The raster is the preferred picture. Without one the element is drawn as ordinary text
    // further down.
    if (const auto raster = NativeTagRasterPreview::render(element, layout, text)) {
        // Converts printer dots to canvas units: a label 400 dots wide on a canvas of 200 gives
        // 0.5, so a raster 100 dots wide is drawn 50 wide.
        const double r = canvasWidth / double(raster->labelWidthDots);
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter->drawImage(QRectF(0, 0, std::max(double(raster->widthDots) * r, 1.0),
                                  std::max(double(raster->heightDots) * r, 1.0)),
                           raster->image);
        painter->restore();
        return;
    }
    NativeTagPreviewFont::registration();
    QFont font = BundledFonts::labelFont(1, element.bond);
    font.setPixelSize(std::max(1, int(std::lround(std::max(s * element.fontSize, 1.0)))));
    painter->save();
    painter->setFont(font);
    painter->setPen(Qt::black);
    // Scaling by -1 flips the text to the left of the origin, so the origin first moves right by
    // the text's width. A point at x then lands at w - x, inside the same box as the unmirrored
    // text.
    if (element.mirrorImage) {
        const double w = QFontMetricsF(font).horizontalAdvance(text);
        painter->translate(w, 0);
        painter->scale(-1, 1);
    }
    // drawText takes the baseline, so the ascent is added to put the top of the line at y = 0.
    painter->drawText(QPointF(0, QFontMetricsF(font).ascent()), text);
    painter->restore();
}

NativeTagElementArtwork::NativeTagElementArtwork(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void NativeTagElementArtwork::refresh()
{
    ++m_repaints;
    update();
    Q_EMIT inputsChanged();
}

void NativeTagElementArtwork::setElement(const QVariant &value)
{
    const NativeTagElement next = value.value<NativeTagElement>();
    if (next == m_element)
        return;
    m_element = next;
    refresh();
}

void NativeTagElementArtwork::setLayout(const QVariant &value)
{
    const NativeTagLayout next = value.value<NativeTagLayout>();
    // Only what the drawing reads counts: moving another element repaints nothing here.
    if (next.tagWidth == m_layout.tagWidth && next.dpi == m_layout.dpi)
        return;
    m_layout = next;
    refresh();
}

void NativeTagElementArtwork::setCanvasWidth(double width)
{
    if (width == m_canvasWidth)
        return;
    m_canvasWidth = width;
    refresh();
}

void NativeTagElementArtwork::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    refresh();
}

void NativeTagElementArtwork::setPreviewTime(qint64 msecs)
{
    // Stored even when the text stays the same, so a later repaint for another reason uses the
    // latest time.
    m_previewTime = msecs;
    // Only a time element's text depends on the clock.
    const QString text = NativeTagPreviewContent::text(m_element, QDateTime::fromMSecsSinceEpoch(msecs));
    if (text == m_text)
        return;
    refresh();
}

void NativeTagElementArtwork::paint(QPainter *painter)
{
    // This is the text that setPreviewTime compares with on the next tick.
    m_text = NativeTagPreviewContent::text(m_element, QDateTime::fromMSecsSinceEpoch(m_previewTime));
    const QRectF box(0, 0, width(), height());
    if (m_active)
        painter->fillRect(box, QColor(255, 240, 226));
    paintTagElement(painter, m_element, m_layout, m_text, m_canvasWidth);
    if (m_active) {
        QPen pen(QColor(255, 122, 0), 1);
        pen.setDashPattern({3, 2});
        pen.setMiterLimit(10);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // The half-unit inset keeps the whole one-unit pen inside the item's box.
        painter->drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

NativeTagLabelView::NativeTagLabelView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void NativeTagLabelView::setLayout(const QVariant &value)
{
    m_layout = value.value<NativeTagLayout>();
    update();
    Q_EMIT layoutChanged();
}

void NativeTagLabelView::setLayoutText(const QString &text)
{
    m_layoutText = text;
    m_layout = NativeTagLayout::parse(text);
    update();
    Q_EMIT layoutChanged();
}

void NativeTagLabelView::paint(QPainter *painter)
{
    const double W = width();
    const double H = height();
    painter->fillRect(QRectF(0, 0, W, H), Qt::white);
    // Turning by 180 degrees about the origin would move the drawing off the item, so the origin
    // first goes to the far corner. A point (x, y) ends up at (W - x, H - y).
    if (m_layout.rotate == 180) {
        painter->translate(W, H);
        painter->rotate(180);
    }
    // One instant serves the whole label, so each element's box is measured with the same text
    // that is drawn in it.
    const QDateTime now = QDateTime::currentDateTime();
    for (const NativeTagElement &element : m_layout.elements) {
        const QRectF rect = NativeTagTemplateEditor::elementRect(element, m_layout, W, H, now);
        painter->save();
        painter->translate(rect.topLeft());
        paintTagElement(painter, element, m_layout, NativeTagPreviewContent::text(element, now), W);
        painter->restore();
    }
}
