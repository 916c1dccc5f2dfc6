/*
 * Paints a label picture centred in its item and turned about the centre. The thumbnail variant
 * collects its inputs, hands them to a thumbnail model and shows each picture that the model
 * announces.
 */
#include "OrderLabelImageItem.h"

#include <QPainter>

OrderLabelImageItem::OrderLabelImageItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
    setSmooth(false);
}

void OrderLabelImageItem::setImage(const QImage &image)
{
    m_image = image;
    Q_EMIT imageChanged();
    update();
}

void OrderLabelImageItem::setTurn(int degrees)
{
    if (m_turn == degrees)
        return;
    m_turn = degrees;
    Q_EMIT turnChanged();
    update();
}

void OrderLabelImageItem::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    // A 400 by 300 picture in a 200 by 200 item becomes 200 by 150 and starts at y 25.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height());
    // Moves the origin to the centre for the rotation and back again, so a half turn covers the
    // same rectangle.
    painter->translate(width() / 2, height() / 2);
    painter->rotate(m_turn);
    painter->translate(-width() / 2, -height() / 2);
    painter->drawImage(target, m_image);
}

OrderLabelThumbnailItem::OrderLabelThumbnailItem(QQuickItem *parent)
    : OrderLabelImageItem(parent), m_thumbnail(OrderLabelThumbnailRenderer::shared())
{
    connect(&m_thumbnail, &OrderLabelThumbnailModel::imageChanged, this, [this] { setImage(m_thumbnail.image()); });
}

void OrderLabelThumbnailItem::componentComplete()
{
    // The base call comes first, because changed() sends nothing until the item counts as
    // complete.
    OrderLabelImageItem::componentComplete();
    changed();
}

void OrderLabelThumbnailItem::changed()
{
    Q_EMIT inputsChanged();
    // While QML assigns the initial properties no request goes out; componentComplete() then sends
    // one with all of them.
    if (!isComponentComplete())
        return;
    m_thumbnail.setInputs({m_id, QString(), m_layout, m_revision, std::nullopt}, m_dpi, m_language);
}
