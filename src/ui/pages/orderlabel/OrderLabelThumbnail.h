#pragma once

#include "printing/orderlabel/OrderLabelTemplate.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <memory>
#include <optional>

// The identity of one thumbnail rendering; the rotation is not part of it (turning the output
// only turns the picture).
struct OrderLabelThumbnailKey {
    QString id;
    qint64 revision = 0;
    QString layout;
    qint64 dpi = 203;
    QString language;
    bool operator==(const OrderLabelThumbnailKey &) const = default;
};
size_t qHash(const OrderLabelThumbnailKey &key, size_t seed = 0);
Q_DECLARE_METATYPE(OrderLabelThumbnailKey)

// Renders template thumbnails off the UI thread on a small bounded pool. Each requester holds at
// most one pending render: a newer key drops the older one before it starts, and a result for a
// key the requester no longer wants is never delivered. UI thread only (the renders run elsewhere).
class OrderLabelThumbnailRenderer : public QObject {
    Q_OBJECT
public:
    explicit OrderLabelThumbnailRenderer(int threads = 2, QObject *parent = nullptr);
    ~OrderLabelThumbnailRenderer() override;
    static OrderLabelThumbnailRenderer &shared();

    void request(const QObject *requester, const OrderLabelThumbnailKey &key);
    void cancel(const QObject *requester);
    // Renders that started / requests dropped before they started (tests and benchmarks count them).
    int startedCount() const { return m_started; }
    int droppedCount() const { return m_dropped; }
    // The picture of one key: the sample order drawn in preview mode; empty when the layout does
    // not decode or the renderer refuses it.
    static QImage render(const OrderLabelThumbnailKey &key);

Q_SIGNALS:
    void rendered(const QObject *requester, const OrderLabelThumbnailKey &key, const QImage &image);

private:
    struct Pending;
    QThreadPool m_pool;
    QHash<const QObject *, std::shared_ptr<Pending>> m_pending;
    int m_started = 0;
    int m_dropped = 0;
};

// One thumbnail's state as its view shows it: the inputs, the key they make and the last picture.
class OrderLabelThumbnailModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QImage image READ image NOTIFY imageChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    Q_PROPERTY(int rotation READ rotation WRITE setRotation NOTIFY rotationChanged)
public:
    explicit OrderLabelThumbnailModel(OrderLabelThumbnailRenderer &renderer, QObject *parent = nullptr);
    ~OrderLabelThumbnailModel() override;

    // A new key clears the picture and renders again; the same key does nothing.
    void setInputs(const OrderLabelTemplate &stored, qint64 dpi, const QString &language);
    // The view went off screen: a late result is not applied, and coming back renders again.
    void hide();

    QImage image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }
    int rotation() const { return m_rotation; }
    void setRotation(int rotation);

Q_SIGNALS:
    void imageChanged();
    void rotationChanged();

private:
    OrderLabelThumbnailRenderer *m_renderer;
    std::optional<OrderLabelThumbnailKey> m_key;
    QImage m_image;
    int m_rotation = 0;
};

// The small controls' rules: the millimetre field and the font stepper.
namespace OrderLabelLengthRules {
constexpr qint64 maxFieldUm = OrderLabelLayout::maxSideUm;
constexpr qint64 minFontUm = 1000;
constexpr qint64 maxFontUm = 30000;
constexpr qint64 fontStepUm = 100;
// What an entered millimetre value stores: none when not finite; at most 300 mm, at least
// `minimumUm` (a page side: the smallest the print takes).
std::optional<qint64> fieldMicrometres(double millimetres, qint64 minimumUm = 0);
// One stepper step (+1 or -1), never leaving 1 to 30 mm.
qint64 stepFont(qint64 valueUm, int direction);
// A length in millimetres with at most two fraction digits, in `locale`'s number format.
QString millimetreText(qint64 valueUm, const QLocale &locale);
} // namespace OrderLabelLengthRules
