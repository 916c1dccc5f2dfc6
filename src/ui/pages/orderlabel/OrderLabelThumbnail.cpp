/*
 * Draws template thumbnails on worker threads and hands the pictures back on the UI thread, next
 * to small rules for millimetre values. A view's model turns its inputs into a key and asks the
 * renderer, which first drops that model's earlier request. Request and worker share one flag that
 * says whether the result is still wanted. Finished pictures go out as a signal to all connected
 * models, and each takes only those that carry its own address and present key.
 */
#include "OrderLabelThumbnail.h"

#include "app/Localization.h"
#include "printing/orderlabel/OrderLabelRenderer.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>

#include <atomic>
#include <algorithm>
#include <cmath>

size_t qHash(const OrderLabelThumbnailKey &key, size_t seed)
{
    return qHashMulti(seed, key.id, key.revision, key.layout, key.dpi, key.language);
}

// One request: dropped when a newer one of the same requester arrives before it started.
struct OrderLabelThumbnailRenderer::Pending {
    // Atomic because the UI thread sets it while a pool thread reads it.
    std::atomic<bool> superseded{false};
};

OrderLabelThumbnailRenderer::OrderLabelThumbnailRenderer(int threads, QObject *parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(std::max(1, threads));
}

OrderLabelThumbnailRenderer::~OrderLabelThumbnailRenderer()
{
    // Flags first, so running renders deliver nothing; then queued ones are removed and running
    // ones waited for.
    for (const auto &pending : std::as_const(m_pending))
        pending->superseded = true;
    m_pool.clear();
    m_pool.waitForDone();
}

OrderLabelThumbnailRenderer &OrderLabelThumbnailRenderer::shared()
{
    static auto *renderer = new OrderLabelThumbnailRenderer(2, QCoreApplication::instance());
    return *renderer;
}

QImage OrderLabelThumbnailRenderer::render(const OrderLabelThumbnailKey &key)
{
    const OrderLabelTemplate stored{key.id, QString(), key.layout, key.revision, std::nullopt};
    const std::optional<OrderLabelLayout> layout = stored.layout();
    if (!layout)
        return {};
    try {
        const OrderLabelRenderContext context =
            OrderLabelRenderContext::sample(*layout, false, [](const QString &text) { return L10n::tr(text); });
        OrderLabelRenderer renderer;
        return renderer.render(context, key.dpi, true).bitmap.orderPreviewImage();
    } catch (const std::exception &) {
        return {};
    }
}

void OrderLabelThumbnailRenderer::request(const QObject *requester, const OrderLabelThumbnailKey &key)
{
    cancel(requester);
    auto pending = std::make_shared<Pending>();
    m_pending.insert(requester, pending);
    // The worker only carries this pointer along; it is tested and used in the queued calls, on
    // the UI thread.
    QPointer<OrderLabelThumbnailRenderer> self(this);
    m_pool.start([self, pending, requester, key] {
        if (pending->superseded)
            return;
        // Posted to the application object, since the renderer itself may be gone by then; this
        // also keeps the counter on one thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, pending] { if (self && !pending->superseded) ++self->m_started; },
            Qt::QueuedConnection);
        QImage image = render(key);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, pending, requester, key, image = std::move(image)] {
                if (!self || pending->superseded)
                    return;
                // The entry goes before the signal, so a slot may request again without its new
                // entry being removed.
                if (self->m_pending.value(requester) == pending)
                    self->m_pending.remove(requester);
                Q_EMIT self->rendered(requester, key, image);
            },
            Qt::QueuedConnection);
    });
}

void OrderLabelThumbnailRenderer::cancel(const QObject *requester)
{
    const std::shared_ptr<Pending> earlier = m_pending.take(requester);
    if (!earlier)
        return;
    earlier->superseded = true;
    ++m_dropped;
}

OrderLabelThumbnailModel::OrderLabelThumbnailModel(OrderLabelThumbnailRenderer &renderer, QObject *parent)
    : QObject(parent), m_renderer(&renderer)
{
    connect(&renderer, &OrderLabelThumbnailRenderer::rendered, this,
            [this](const QObject *requester, const OrderLabelThumbnailKey &key, const QImage &image) {
                // The address tells models apart, and the key rejects a picture made for earlier
                // inputs.
                if (requester != this || m_key != key)
                    return;
                m_image = image;
                Q_EMIT imageChanged();
            });
}

OrderLabelThumbnailModel::~OrderLabelThumbnailModel()
{
    // The renderer keys requests by this address, so the entry must not outlive the model. The
    // renderer in turn has to outlive its models.
    m_renderer->cancel(this);
}

void OrderLabelThumbnailModel::setInputs(const OrderLabelTemplate &stored, qint64 dpi, const QString &language)
{
    OrderLabelThumbnailKey key{stored.id, stored.revision, stored.templateLayout, dpi, language};
    if (m_key == key)
        return;
    m_key = key;
    if (!m_image.isNull()) {
        m_image = QImage();
        Q_EMIT imageChanged();
    }
    m_renderer->request(this, key);
}

void OrderLabelThumbnailModel::hide()
{
    m_renderer->cancel(this);
    // Without a key, the same inputs count as new and are rendered again on return.
    m_key.reset();
}

void OrderLabelThumbnailModel::setRotation(int rotation)
{
    if (m_rotation == rotation)
        return;
    m_rotation = rotation;
    Q_EMIT rotationChanged();
}

namespace OrderLabelLengthRules {
std::optional<qint64> fieldMicrometres(double millimetres, qint64 minimumUm)
{
    // NaN would pass through the clamp and has no valid integer value.
    if (!std::isfinite(millimetres))
        return std::nullopt;
    const double limited = std::clamp(millimetres, double(minimumUm) / 1000.0, double(maxFieldUm) / 1000.0);
    // Rounding, not cutting, keeps 76.2 mm at 76200; the second clamp holds the limits after it.
    // The minimum must not exceed the maximum.
    return std::clamp<qint64>(qint64(std::round(limited * 1000.0)), minimumUm, maxFieldUm);
}

qint64 stepFont(qint64 valueUm, int direction)
{
    // At the lower end, 1000 minus 100 gives 900, which is clamped back to 1000.
    const qint64 next = valueUm + (direction > 0 ? fontStepUm : -fontStepUm);
    return std::clamp(next, minFontUm, maxFontUm);
}

QString millimetreText(qint64 valueUm, const QLocale &locale)
{
    QString text = locale.toString(double(valueUm) / 1000.0, 'f', 2);
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}
} // namespace OrderLabelLengthRules
