#pragma once

#include "TagPreviewSupport.h"

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// One tag element drawn as the printer draws it: its 1-bit raster scaled without smoothing, the
// text in the label face when there is no raster, a placeholder for a size beyond the limits;
// with the editing tint while active. Repaints only when one of its inputs changes.
class TagElementArtwork : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant element READ element WRITE setElement NOTIFY inputsChanged)
    Q_PROPERTY(QVariant layout READ layout WRITE setLayout NOTIFY inputsChanged)
    Q_PROPERTY(double canvasWidth READ canvasWidth WRITE setCanvasWidth NOTIFY inputsChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY inputsChanged)
    Q_PROPERTY(qint64 previewTime READ previewTime WRITE setPreviewTime NOTIFY inputsChanged)
public:
    explicit TagElementArtwork(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

    QVariant element() const { return QVariant::fromValue(m_element); }
    void setElement(const QVariant &value);
    QVariant layout() const { return QVariant::fromValue(m_layout); }
    void setLayout(const QVariant &value);
    double canvasWidth() const { return m_canvasWidth; }
    void setCanvasWidth(double width);
    bool active() const { return m_active; }
    void setActive(bool active);
    qint64 previewTime() const { return m_previewTime; }
    void setPreviewTime(qint64 msecs);
    // Repaints requested since the item was made (tests count them).
    int repaintCount() const { return m_repaints; }

Q_SIGNALS:
    void inputsChanged();

private:
    void refresh();

    TagElement m_element;
    TagLayout m_layout;
    double m_canvasWidth = 0;
    bool m_active = false;
    qint64 m_previewTime = 0;
    QString m_text;
    int m_repaints = 0;
};

// A whole tag read-only at a given width: white label, every element at its place, turned half a
// turn when the label prints at 180°. The settings room cards and thumbnails draw tags with it.
class TagLabelView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant layout READ layout WRITE setLayout NOTIFY layoutChanged)
    // The layout as its stored JSON text, for hosts that hold only the text.
    Q_PROPERTY(QString layoutText READ layoutText WRITE setLayoutText NOTIFY layoutChanged)
public:
    explicit TagLabelView(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;
    QVariant layout() const { return QVariant::fromValue(m_layout); }
    void setLayout(const QVariant &value);
    QString layoutText() const { return m_layoutText; }
    void setLayoutText(const QString &text);

Q_SIGNALS:
    void layoutChanged();

private:
    TagLayout m_layout;
    QString m_layoutText;
};

// Draws one element's artwork into a painter at (0, 0): shared by the item above and the label view.
void paintTagElement(QPainter *painter, const TagElement &element, const TagLayout &layout,
                     const QString &text, double canvasWidth);
