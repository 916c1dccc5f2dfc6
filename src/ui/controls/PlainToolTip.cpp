/*
 * Shows plain-text tool tips through one tip object per QML engine, handed from item to item.
 * Setting `visible` to true leads to show(), which checks that the item may have a tip now, makes
 * this object the owner of the shared tip and copies its settings onto it. While `visible` stays
 * true, show() runs again whenever a modal layer shows or goes, so it must bear being repeated.
 * hide() acts only for the owner: an item that has lost the tip cannot take it from the next one.
 */
#include "PlainToolTip.h"

#include "ModalLayer.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace {
// The tip's own text item reads its text as plain text; nothing else differs from the style's tip.
constexpr char tipSource[] = R"(import QtQuick
import QtQuick.Controls
ToolTip {
    id: tip
    contentItem: Text {
        objectName: "plainToolTipText"
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}
)";

const char *const tipProperty = "_nimbrelPlainToolTip";
// Set on the tip itself: the attached object it is shown for, cleared again by hide().
const char *const ownerProperty = "_nimbrelPlainToolTipOwner";
} // namespace

PlainToolTipAttached::PlainToolTipAttached(QObject *parent) : QObject(parent) {}

// The tip can outlive this object, so its owner entry must not go on pointing here. With `visible`
// false, setVisible() has already cleared it.
PlainToolTipAttached::~PlainToolTipAttached()
{
    if (m_visible)
        hide();
}

// With `create` false this only looks, so hiding never builds a tip. A failed load is not stored:
// the next show() tries again.
QObject *PlainToolTipAttached::sharedTip(bool create) const
{
    QQmlEngine *engine = qmlEngine(parent());
    if (!engine)
        return nullptr;
    auto *tip = engine->property(tipProperty).value<QObject *>();
    if (tip || !create)
        return tip;
    QQmlComponent component(engine);
    component.setData(QByteArray(tipSource), QUrl(QStringLiteral("qrc:/Nimbrel/PlainToolTip.qml")));
    tip = component.create();
    if (!tip) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    // What create() returns belongs to the caller; as the engine's child the tip goes when the
    // engine does.
    tip->setParent(engine);
    engine->setProperty(tipProperty, QVariant::fromValue(tip));
    return tip;
}

QObject *PlainToolTipAttached::toolTip() const
{
    QObject *tip = sharedTip(false);
    return tip && tip->property(ownerProperty).value<QObject *>() == this ? tip : nullptr;
}

void PlainToolTipAttached::show()
{
    auto *item = qobject_cast<QQuickItem *>(parent());
    // Tips float above every item of the window: one for an item under a question or a sheet
    // would be drawn over it.
    if (!item || m_waitsForHover || ModalLayer::isBeneath(item)) {
        hide();
        return;
    }
    // Nor is one drawn for an item out of sight or out of its window.
    const QQuickWindow *window = item->window();
    // A row 40 high at scene y -40 ends at 0 and only touches the window's edge, which does not
    // count as intersecting; nor does an item without width or height.
    if (!item->isVisible() || !window
        || !item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).intersects(QRectF(QPointF(), window->size()))) {
        itemHidden();
        return;
    }
    QObject *tip = sharedTip(true);
    if (!tip)
        return;
    const bool otherOwner = tip->property(ownerProperty).value<QObject *>() != this;
    if (otherOwner)
        tip->setProperty("visible", false); // another item's tip goes, this one comes after its own delay
    tip->setProperty(ownerProperty, QVariant::fromValue<QObject *>(this));
    tip->setProperty("parent", QVariant::fromValue(item));
    tip->setProperty("text", m_text);
    tip->setProperty("delay", m_delay);
    tip->setProperty("timeout", m_timeout);
    tip->setProperty("visible", true);
}

void PlainToolTipAttached::hide()
{
    QObject *tip = sharedTip(false);
    if (!tip || tip->property(ownerProperty).value<QObject *>() != this)
        return;
    tip->setProperty("visible", false);
    tip->setProperty(ownerProperty, QVariant());
}

void PlainToolTipAttached::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    if (QObject *tip = toolTip())
        tip->setProperty("text", m_text);
    emit textChanged();
}

// Hiding alone would not last, as the next layer change calls show() again. The flag keeps show()
// hiding until setVisible(false) clears it.
void PlainToolTipAttached::itemHidden()
{
    m_waitsForHover = true;
    hide();
}

void PlainToolTipAttached::setVisible(bool visible)
{
    // This also keeps the lambda below from being connected twice, since Qt::UniqueConnection does
    // not work for lambdas.
    if (m_visible == visible)
        return;
    m_visible = visible;
    auto *item = qobject_cast<QQuickItem *>(parent());
    if (visible) {
        show();
        // A question that opens while the tip shows closes it; the tip comes back after it.
        connect(&ModalLayer::watch(), &ModalLayerWatch::changed, this, &PlainToolTipAttached::show,
                Qt::UniqueConnection);
        if (item) {
            connect(item, &QQuickItem::visibleChanged, this, [this, item] {
                if (!item->isVisible())
                    itemHidden();
            });
            connect(item, &QQuickItem::windowChanged, this, &PlainToolTipAttached::itemHidden);
        }
    } else {
        disconnect(&ModalLayer::watch(), &ModalLayerWatch::changed, this, &PlainToolTipAttached::show);
        if (item)
            disconnect(item, nullptr, this, nullptr);
        m_waitsForHover = false;
        hide();
    }
    emit visibleChanged();
}

// Not passed to a tip already showing, unlike the text: a new delay counts from the next show().
void PlainToolTipAttached::setDelay(int delay)
{
    if (m_delay == delay)
        return;
    m_delay = delay;
    emit delayChanged();
}

void PlainToolTipAttached::setTimeout(int timeout)
{
    if (m_timeout == timeout)
        return;
    m_timeout = timeout;
    emit timeoutChanged();
}
