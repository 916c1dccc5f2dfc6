#pragma once

// Checks from item geometry that a drawn view fits its window, whatever the language:
// - every shown text has a width when it has something to say, and draws inside that width
//   (shrinking and eliding happen inside the box, never past it);
// - every text and control stays inside the card that holds it and inside the view, and is not
//   cut at the side by a clipping item that cannot scroll sideways;
// - no two texts or controls are drawn partly over each other (one may lie wholly inside the
//   other: a row's click area under its labels), and no card partly over another card (a column
//   that does not clip its cards draws them over its neighbour's while the page scrolls).
// A page joins by drawing itself (grab the window first: that settles the layouts) and calling
// `faults` on its root item. An item that is a card without being a NativeCard says so with a
// `fitCard: true` property.

#include <QList>
#include <QQuickItem>
#include <QScopeGuard>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace LayoutFit {

// Edges may touch; fractions of a pixel are rounding.
constexpr qreal tolerance = 1.0;

inline bool isText(const QQuickItem *item) { return item->inherits("QQuickText"); }

// What the merchant can click or type into; its inside (label, chrome, pop-up) is its own.
// A scroll view is a container: what it scrolls is checked like any other content.
inline bool isControl(const QQuickItem *item)
{
    return item->inherits("QQuickControl") && !item->inherits("QQuickScrollView");
}

inline bool isCard(const QQuickItem *item)
{
    return QByteArray(item->metaObject()->className()).startsWith("NativeCard") || item->property("fitCard").toBool();
}

// The names of the item and of its named ancestors, enough to find it in the QML.
inline QString describe(const QQuickItem *item)
{
    QStringList path;
    for (const QQuickItem *at = item; at && path.size() < 3; at = at->parentItem())
        if (!at->objectName().isEmpty())
            path.prepend(at->objectName());
    QString name = QString::fromLatin1(item->metaObject()->className()).section(u'_', 0, 0);
    if (!path.isEmpty())
        name += u' ' + path.join(u'/');
    const QString text = item->property("text").toString();
    if (!text.isEmpty())
        name += QStringLiteral(" \"") + text.left(40) + u'"';
    return name;
}

inline QRectF sceneRect(const QQuickItem *item, const QRectF &local)
{
    return item->mapRectToScene(local);
}

inline QRectF box(const QQuickItem *item) { return sceneRect(item, QRectF(0, 0, item->width(), item->height())); }

// Where a text's glyphs are: its content placed by its alignment in its box.
inline QRectF ink(const QQuickItem *text)
{
    const qreal w = text->property("contentWidth").toReal();
    const qreal h = text->property("contentHeight").toReal();
    const int horizontal = text->property("horizontalAlignment").toInt();
    const int vertical = text->property("verticalAlignment").toInt();
    qreal x = 0;
    if (horizontal & Qt::AlignRight)
        x = text->width() - w;
    else if (horizontal & Qt::AlignHCenter)
        x = (text->width() - w) / 2;
    qreal y = 0;
    if (vertical & Qt::AlignBottom)
        y = text->height() - h;
    else if (vertical & Qt::AlignVCenter)
        y = (text->height() - h) / 2;
    return sceneRect(text, QRectF(x, y, w, h));
}

inline bool inside(const QRectF &inner, const QRectF &outer)
{
    return inner.left() >= outer.left() - tolerance && inner.top() >= outer.top() - tolerance &&
           inner.right() <= outer.right() + tolerance && inner.bottom() <= outer.bottom() + tolerance;
}

inline QString rectText(const QRectF &r)
{
    return QStringLiteral("(%1,%2 %3x%4)")
        .arg(r.x(), 0, 'f', 0)
        .arg(r.y(), 0, 'f', 0)
        .arg(r.width(), 0, 'f', 0)
        .arg(r.height(), 0, 'f', 0);
}

inline bool hasText(const QQuickItem *text) { return !text->property("text").toString().trimmed().isEmpty(); }

inline void checkTextBox(const QQuickItem *text, QStringList &found)
{
    if (!hasText(text))
        return;
    const qreal contentWidth = text->property("contentWidth").toReal();
    const qreal contentHeight = text->property("contentHeight").toReal();
    if (text->width() < tolerance && text->implicitWidth() > tolerance)
        found.append(describe(text) + QStringLiteral(": squeezed to no width, drawn unclipped"));
    else if (contentWidth > text->width() + tolerance)
        found.append(describe(text) + QStringLiteral(": draws %1 wide in a box %2 wide")
                                          .arg(contentWidth, 0, 'f', 1)
                                          .arg(text->width(), 0, 'f', 1));
    // A line box may be a little shorter than the font's line height; whole lines may not spill.
    if (text->height() > tolerance && contentHeight > text->height() + 2 * tolerance + 2)
        found.append(describe(text) + QStringLiteral(": draws %1 high in a box %2 high")
                                          .arg(contentHeight, 0, 'f', 1)
                                          .arg(text->height(), 0, 'f', 1));
}

struct Element {
    const QQuickItem *item;
    QRectF rect; // what is drawn, cut to the clipping ancestors
    const QQuickItem *layer = nullptr; // the pop-up it floats in, if any
};

struct Walk {
    QRectF view;
    QStringList found;
    QList<Element> elements;
    QList<Element> cards;
    // A pop-up floats over the page by design: what it holds is compared only with itself.
    const QQuickItem *layer = nullptr;

    // `sides` is the span that clipping items which cannot scroll sideways leave visible.
    void visit(const QQuickItem *item, QRectF clip, QRectF sides, const QRectF &card, bool inCard)
    {
        if (!item->isVisible() || item->opacity() < 0.01)
            return;
        // Scroll bars lie over the edge of what they scroll, by design.
        if (item->inherits("QQuickScrollBar"))
            return;
        const QQuickItem *outerLayer = layer;
        if (item->inherits("QQuickPopupItem"))
            layer = item;
        const auto restoreLayer = qScopeGuard([this, outerLayer] { layer = outerLayer; });
        QRectF cardRect = card;
        bool hasCard = inCard;
        if (isCard(item)) {
            const QRectF rect = box(item) & clip;
            if (hasCard && !rect.isEmpty() && !inside(rect, cardRect))
                found.append(describe(item) + QStringLiteral(": card ") + rectText(rect) +
                             QStringLiteral(" leaves its card ") + rectText(cardRect));
            const QRectF whole = box(item);
            if (!rect.isEmpty() && (whole.left() < sides.left() - tolerance || whole.right() > sides.right() + tolerance))
                found.append(describe(item) + QStringLiteral(": card ") + rectText(whole) +
                             QStringLiteral(" is cut at the side to ") + rectText(sides));
            if (!rect.isEmpty())
                cards.append({item, rect, layer});
            cardRect = box(item);
            hasCard = true;
        }
        const bool text = isText(item) && hasText(item);
        if (text || isControl(item)) {
            const QRectF drawn = text ? ink(item) : box(item);
            const QRectF shown = drawn & clip;
            if (!shown.isEmpty() && drawn.width() > tolerance && drawn.height() > tolerance) {
                if (!inside(drawn & clip, view))
                    found.append(describe(item) + QStringLiteral(": ") + rectText(drawn) + QStringLiteral(" leaves the view"));
                else if (drawn.left() < sides.left() - tolerance || drawn.right() > sides.right() + tolerance)
                    found.append(describe(item) + QStringLiteral(": ") + rectText(drawn) +
                                 QStringLiteral(" is cut at the side to ") + rectText(sides));
                else if (hasCard && !inside(drawn & clip, cardRect))
                    found.append(describe(item) + QStringLiteral(": ") + rectText(drawn & clip) +
                                 QStringLiteral(" leaves its card ") + rectText(cardRect));
                elements.append({item, shown, layer});
            }
        }
        if (isText(item))
            checkTextBox(item, found);
        if (isControl(item)) {
            // The control's own labels, a few levels down, must fit their boxes and the control.
            const QRectF control = box(item);
            const auto checkLabels = [this, &control](const QQuickItem *parent, const auto &self, int depth) -> void {
                for (const QQuickItem *child : parent->childItems()) {
                    if (!child->isVisible())
                        continue;
                    if (isText(child) && hasText(child)) {
                        checkTextBox(child, found);
                        if (!inside(ink(child), control))
                            found.append(describe(child) + QStringLiteral(": ") + rectText(ink(child)) +
                                         QStringLiteral(" leaves its control ") + rectText(control));
                    }
                    else if (depth > 0)
                        self(child, self, depth - 1);
                }
            };
            checkLabels(item, checkLabels, 2);
            return;
        }
        if (item->clip()) {
            clip &= box(item);
            const bool scrollsSideways =
                item->inherits("QQuickFlickable") && item->property("contentWidth").toReal() > item->width() + tolerance;
            if (!scrollsSideways) {
                const QRectF own = box(item);
                sides.setLeft(qMax(sides.left(), own.left()));
                sides.setRight(qMin(sides.right(), own.right()));
            } else {
                // What scrolls sideways can be brought into view whatever clips around it.
                sides.setLeft(-1e9);
                sides.setRight(1e9);
            }
        }
        for (const QQuickItem *child : item->childItems())
            visit(child, clip, sides, cardRect, hasCard);
    }

    void checkOverlaps()
    {
        for (qsizetype i = 0; i < cards.size(); ++i)
            for (qsizetype j = i + 1; j < cards.size(); ++j) {
                const QRectF both = cards[i].rect & cards[j].rect;
                if (cards[i].layer != cards[j].layer)
                    continue;
                if (both.width() > 2 * tolerance && both.height() > 2 * tolerance && !inside(cards[i].rect, cards[j].rect) &&
                    !inside(cards[j].rect, cards[i].rect))
                    found.append(describe(cards[i].item) + QStringLiteral(" and ") + describe(cards[j].item) +
                                 QStringLiteral(" are cards drawn over each other at ") + rectText(both));
            }
        for (qsizetype i = 0; i < elements.size(); ++i)
            for (qsizetype j = i + 1; j < elements.size(); ++j) {
                if (elements[i].layer != elements[j].layer)
                    continue;
                const QRectF &a = elements[i].rect;
                const QRectF &b = elements[j].rect;
                const QRectF both = a & b;
                if (both.width() > 2 * tolerance && both.height() > 2 * tolerance && !inside(a, b) && !inside(b, a))
                    found.append(describe(elements[i].item) + QStringLiteral(" and ") + describe(elements[j].item) +
                                 QStringLiteral(" are drawn over each other at ") + rectText(both));
            }
    }
};

// Every fault of the view under `root`, one line each; empty when everything fits.
inline QStringList faults(const QQuickItem *root)
{
    Walk walk;
    walk.view = box(root);
    walk.visit(root, walk.view, walk.view, {}, false);
    walk.checkOverlaps();
    return walk.found;
}

} // namespace LayoutFit
