#pragma once

#include "OrderLabelThumbnail.h"

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// A one-bit label picture, scaled to fit without interpolation so that every printer dot stays
// a sharp block, and turned half a turn when the output prints upside down.
class OrderLabelImageItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    Q_PROPERTY(int turn READ turn WRITE setTurn NOTIFY turnChanged)
public:
    explicit OrderLabelImageItem(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    bool hasImage() const { return !m_image.isNull(); }
    int turn() const { return m_turn; }
    void setTurn(int degrees);

Q_SIGNALS:
    void imageChanged();
    void turnChanged();

private:
    QImage m_image;
    int m_turn = 0;
};

// A saved template's thumbnail: rendered off the UI thread once per key (id, revision, layout
// text, dpi, language); a change of `turn` alone only turns the picture.
class OrderLabelThumbnailItem : public OrderLabelImageItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString templateId MEMBER m_id WRITE setTemplateId NOTIFY inputsChanged)
    Q_PROPERTY(qint64 revision MEMBER m_revision WRITE setRevision NOTIFY inputsChanged)
    Q_PROPERTY(QString templateLayout MEMBER m_layout WRITE setTemplateLayout NOTIFY inputsChanged)
    Q_PROPERTY(int dpi MEMBER m_dpi WRITE setDpi NOTIFY inputsChanged)
    Q_PROPERTY(QString language MEMBER m_language WRITE setLanguage NOTIFY inputsChanged)
public:
    explicit OrderLabelThumbnailItem(QQuickItem *parent = nullptr);
    void componentComplete() override;

    void setTemplateId(const QString &id) { m_id = id; changed(); }
    void setRevision(qint64 revision) { m_revision = revision; changed(); }
    void setTemplateLayout(const QString &layout) { m_layout = layout; changed(); }
    void setDpi(int dpi) { m_dpi = dpi; changed(); }
    void setLanguage(const QString &language) { m_language = language; changed(); }

Q_SIGNALS:
    void inputsChanged();

private:
    void changed();
    OrderLabelThumbnailModel m_thumbnail;
    QString m_id;
    qint64 m_revision = 0;
    QString m_layout;
    int m_dpi = 203;
    QString m_language;
};
