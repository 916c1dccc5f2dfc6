#pragma once

// Checks from item geometry that a drawn view fits its window, whatever the language:
// - every shown text has a width when it has something to say, and draws inside that width
//   (shrinking and eliding happen inside the box, never past it);
// - every text and control stays inside the card that holds it and inside the window, and is not
//   cut at the side by a clipping item that cannot scroll sideways;
// - no two texts or controls are drawn partly over each other (one may lie wholly inside the
//   other: a row's click area under its labels), and no card partly over another card (a column
//   that does not clip its cards draws them over its neighbour's while the page scrolls).
// - no title, number or short label is elided (or drawn as only "…") while its row had room for
//   its whole text: what the row's other items need and its spacing leave is at least the text's
//   natural width;
// - no control (button, field, picker) lies outside its card or the window, no pop-up outside the
//   window, and no value field (text field, spin box) is squeezed below a usable width;
// - no control is covered by another: the middle of what shows of it takes a click as that
//   control, not as a control or click area drawn over it (a pop-up floats above the page, and a
//   modal's backdrop over the whole window covers the page, by design); and no scroll bar with
//   something to scroll lies over any part of a control (the bar shows on hover and takes the
//   click meant for the control's end);
// - no card is cut at its top or bottom by a scroller nested in a scrolling page: a column that
//   scrolls on its own there hides what the page's scrolling should bring into view;
// - a button's own text (a tab's, a chip's, a segment's) shows whole inside the button's content
//   box: not elided, not shrunk past its smallest size, not drawn over the padding.
// - on an English page no text shows a Han character, apart from the fixture's own data
//   (`fixtureTexts`) and the languages' own names: a text left in the catalogs' Chinese source.
// A page joins by drawing itself in the room the window really gives it (ShellArea.h), grabbing the
// window (that settles the layouts) and calling
// `faults` on its root item; each fault names the item, the page, the language and the window size.
// Read-only TextEdits (values to select) are read as texts. Items say what they are with a `property string fitRole` where the automatic reading is wrong:
// "title", "number" or "label" for a short text that must show whole when its row has room (an
// eliding one-line text up to `shortWidth` wide counts as one), "free" for a text that may elide
// (a comment, a path; on a button, or its label, a name from outside that the button may cut),
// "card" (or `fitCard: true`) for a card that is not a AppCard, "field" for a value field that
// is not a TextField or SpinBox. A rounded Rectangle of at least 120 x 48 that holds items counts
// as a card.

#include "app/Localization.h"
#include "platform/BundledFonts.h"
#include "runner/TestRegistry.h"
#include "support/ShellArea.h"
#include "ui/controls/FocusScroller.h"

#include <QList>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <algorithm>

namespace LayoutFit {

// Edges may touch; fractions of a pixel are rounding.
constexpr qreal tolerance = 1.0;
// Narrower than this a value field cannot show what is typed into it.
constexpr qreal usableFieldWidth = 60.0;
// An eliding one-line text up to this natural width is a short label.
constexpr qreal shortWidth = 320.0;

inline QString role(const QQuickItem *item) { return item->property("fitRole").toString(); }

// A shown text: a Text or Label, or a read-only TextEdit that shows a value to select and copy (a
// TextArea is a field the merchant types into).
inline bool isText(const QQuickItem *item)
{
    return item->inherits("QQuickText") ||
           (item->inherits("QQuickTextEdit") && !item->inherits("QQuickTextArea") && item->property("readOnly").toBool());
}

// How the text is cut when too long; a TextEdit is never cut, it wraps.
inline int elideMode(const QQuickItem *text)
{
    const QVariant mode = text->property("elide");
    return mode.isValid() ? mode.toInt() : int(Qt::ElideNone);
}

// What the merchant can click or type into; its inside (label, chrome, pop-up) is its own.
// A scroll view is a container: what it scrolls is checked like any other content.
inline bool isControl(const QQuickItem *item)
{
    return (item->inherits("QQuickControl") && !item->inherits("QQuickScrollView")) || item->inherits("QQuickTextField");
}

inline bool isCard(const QQuickItem *item)
{
    if (QByteArray(item->metaObject()->className()).startsWith("AppCard") || item->property("fitCard").toBool() ||
        role(item) == u"card")
        return true;
    // A rounded surface that holds a card's worth of items (a Rectangle's border reads 1 wide even
    // when none is drawn, so the outline says nothing).
    if (!item->inherits("QQuickRectangle") || item->childItems().isEmpty() || item->property("radius").toReal() < 6 ||
        item->width() < 120 || item->height() < 48)
        return false;
    return true;
}

// The page's card control or a card type made from it (the page's own cards are named for
// themselves, not AppCard).
inline bool isAppCard(const QQuickItem *item)
{
    for (const QMetaObject *type = item->metaObject(); type; type = type->superClass())
        if (QByteArray(type->className()).startsWith("AppCard"))
            return true;
    return false;
}

inline bool isValueField(const QQuickItem *item)
{
    return item->inherits("QQuickTextField") || item->inherits("QQuickSpinBox") || role(item) == u"field";
}

// The Layout attached object of an item, if it has one.
inline const QObject *layoutOf(const QQuickItem *item)
{
    for (const QObject *child : item->children())
        if (child->inherits("QQuickLayoutAttached"))
            return child;
    return nullptr;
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

// A short text that must show whole where it can: titles, numbers, short labels.
inline bool isShortText(const QQuickItem *text)
{
    const QString r = role(text);
    if (r == u"title" || r == u"number" || r == u"label")
        return true;
    if (!r.isEmpty() || elideMode(text) == Qt::ElideNone)
        return false;
    const QString content = text->property("text").toString();
    return !content.contains(u'\n') && text->property("lineCount").toInt() <= 1 && text->implicitWidth() <= shortWidth;
}

// What a row's item needs beside the text: a spacer only its minimum, anything else its preferred
// (or minimum) width, never more than it has.
inline qreal need(const QQuickItem *item)
{
    const bool spacer = QByteArray(item->metaObject()->className()) == "QQuickItem" && item->childItems().isEmpty();
    qreal natural = spacer ? 0 : item->implicitWidth();
    if (const QObject *layout = layoutOf(item)) {
        if (const qreal preferred = layout->property("preferredWidth").toReal(); preferred >= 0 && !spacer)
            natural = preferred;
        natural = qMax(natural, layout->property("minimumWidth").toReal());
        natural += layout->property("leftMargin").toReal() + layout->property("rightMargin").toReal();
    }
    return qMin(item->width(), natural);
}

// The width the text's rows could give it: its own width and, at every row around it, what that
// row's other items hold beyond their need (a spacer's stretch, a stretched box). Negative when the
// text is not in a row.
inline qreal roomInRow(const QQuickItem *text)
{
    qreal room = text->width();
    bool inRow = false;
    const QQuickItem *cell = text;
    for (int depth = 0; depth < 8 && cell->parentItem(); ++depth, cell = cell->parentItem()) {
        const QQuickItem *row = cell->parentItem();
        // A control draws its own labels; what scrolls or floats has no row around it.
        if (row->inherits("QQuickControl") || row->inherits("QQuickFlickable") || row->inherits("QQuickPopupItem"))
            break;
        const bool layout = row->inherits("QQuickRowLayout");
        if (!layout && !row->inherits("QQuickRow"))
            continue;
        inRow = true;
        qreal slack = row->width() - cell->width();
        if (!layout)
            slack -= row->property("leftPadding").toReal() + row->property("rightPadding").toReal();
        if (const QObject *own = layoutOf(cell))
            slack -= own->property("leftMargin").toReal() + own->property("rightMargin").toReal();
        int shown = 0;
        for (const QQuickItem *sibling : row->childItems()) {
            if (!sibling->isVisible() || sibling->inherits("QQuickRepeater"))
                continue;
            ++shown;
            if (sibling != cell)
                slack -= need(sibling);
        }
        slack -= row->property("spacing").toReal() * qMax(0, shown - 1);
        room += qMax<qreal>(0, slack);
    }
    return inRow ? room : -1;
}

// Whether the text is cut short. A text that shrinks to fit may not say so: it is cut when even
// at its smallest size it is wider than its box.
inline bool elided(const QQuickItem *text)
{
    if (text->property("truncated").toBool())
        return true;
    if (text->property("fontSizeMode").toInt() == 0 || elideMode(text) == Qt::ElideNone)
        return false;
    const QFont font = text->property("font").value<QFont>();
    qreal scale = 1;
    if (font.pixelSize() > 0)
        scale = qMin<qreal>(1, text->property("minimumPixelSize").toReal() / font.pixelSize());
    else if (font.pointSizeF() > 0)
        scale = qMin<qreal>(1, text->property("minimumPointSize").toReal() / font.pointSizeF());
    return text->implicitWidth() * scale > text->width() + tolerance;
}

// A short text cut by its box while its row had room for the whole of it.
inline void checkElided(const QQuickItem *text, const QString &name, QStringList &found)
{
    if (!isShortText(text) || !elided(text))
        return;
    const qreal room = roomInRow(text);
    const qreal natural = text->implicitWidth();
    if (room < 0 || natural > room)
        return;
    // An ellipsis alone is about as wide as the font is high.
    const QFont font = text->property("font").value<QFont>();
    const qreal ellipsis = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4 / 3;
    const bool nothing = text->property("contentWidth").toReal() <= ellipsis + tolerance;
    found.append(name + (nothing ? QStringLiteral(": drawn as only \"…\" though its row has room (needs %1, the row offers %2)")
                                 : QStringLiteral(": elided though its row has room (needs %1, the row offers %2)"))
                            .arg(natural, 0, 'f', 0)
                            .arg(room, 0, 'f', 0));
}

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

// The text item that draws a button's own text: the first text, a few levels down, that says it.
inline const QQuickItem *ownLabel(const QQuickItem *parent, const QString &own, int depth = 3)
{
    for (const QQuickItem *child : parent->childItems()) {
        if (!child->isVisible())
            continue;
        if (isText(child) && child->property("text").toString() == own)
            return child;
        if (depth > 0)
            if (const QQuickItem *found = ownLabel(child, own, depth - 1))
                return found;
    }
    return nullptr;
}

// A button, tab or chip says its own text whole inside its content box (the control less its
// padding): a label cut to "…" or shrunk past its smallest size is a button the merchant cannot read.
inline void checkOwnText(const QQuickItem *control, QStringList &found)
{
    if (!control->inherits("QQuickAbstractButton") || role(control) == u"free")
        return;
    const QString own = control->property("text").toString();
    if (own.trimmed().isEmpty())
        return;
    const QQuickItem *label = ownLabel(control, own);
    if (!label || role(label) == u"free")
        return;
    const qreal left = control->property("leftPadding").toReal();
    const qreal top = control->property("topPadding").toReal();
    const QRectF content = sceneRect(control, QRectF(left, top, control->property("availableWidth").toReal(),
                                                     control->property("availableHeight").toReal()));
    if (elided(label))
        found.append(describe(control) + QStringLiteral(": its text is cut (needs %1, its content box offers %2)")
                                             .arg(label->implicitWidth(), 0, 'f', 0)
                                             .arg(content.width(), 0, 'f', 0));
    else if (content.width() > tolerance && (ink(label).left() < content.left() - tolerance ||
                                             ink(label).right() > content.right() + tolerance))
        found.append(describe(control) + QStringLiteral(": its text ") + rectText(ink(label)) +
                     QStringLiteral(" runs over its padding ") + rectText(content));
}

struct Element {
    const QQuickItem *item;
    QRectF rect; // what is drawn, cut to the clipping ancestors
    const QQuickItem *layer = nullptr; // the pop-up it floats in, if any
};

struct Walk {
    QRectF window; // the window, in scene coordinates
    QStringList found;
    QList<Element> elements;
    QList<Element> cards;
    // A pop-up floats over the page by design: what it holds is compared only with itself.
    const QQuickItem *layer = nullptr;

    void checkPopup(const QQuickItem *popup)
    {
        const QRectF whole = box(popup);
        if (whole.width() > tolerance && whole.height() > tolerance && !inside(whole, window))
            found.append(describe(popup) + QStringLiteral(": pop-up ") + rectText(whole) + QStringLiteral(" leaves the window ") +
                         rectText(window));
    }

    // `clip` is what clipping items leave visible; `scrolled` also cuts at every scrolling item
    // (what lies past a list's end is scrolled away, not laid out off the window); `sides` is the
    // span that clipping items which cannot scroll sideways leave visible.
    void visit(const QQuickItem *item, QRectF clip, QRectF scrolled, QRectF sides, const QRectF &card, bool inCard)
    {
        if (!item->isVisible() || item->opacity() < 0.01)
            return;
        // Scroll bars lie over the edge of what they scroll, by design.
        if (item->inherits("QQuickScrollBar"))
            return;
        const QQuickItem *outerLayer = layer;
        const bool popup = item->inherits("QQuickPopupItem");
        if (popup) {
            layer = item;
            checkPopup(item);
        }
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
        if (isCard(item) || isAppCard(item))
            checkNestedScroller(item);
        const bool text = isText(item) && hasText(item);
        const bool control = isControl(item);
        if (text || control) {
            const QRectF drawn = text ? ink(item) : box(item);
            const QRectF shown = drawn & clip;
            if (!shown.isEmpty() && drawn.width() > tolerance && drawn.height() > tolerance) {
                if (!popup && !inside(drawn & scrolled, window))
                    found.append(describe(item) + QStringLiteral(": ") + rectText(drawn & scrolled) +
                                 QStringLiteral(" leaves the window ") + rectText(window));
                else if (drawn.left() < sides.left() - tolerance || drawn.right() > sides.right() + tolerance)
                    found.append(describe(item) + QStringLiteral(": ") + rectText(drawn) +
                                 QStringLiteral(" is cut at the side to ") + rectText(sides));
                else if (hasCard && !inside(shown, cardRect))
                    found.append(describe(item) + QStringLiteral(": ") + rectText(shown) +
                                 QStringLiteral(" leaves its card ") + rectText(cardRect));
                if (control && isValueField(item) && item->width() < usableFieldWidth - tolerance)
                    found.append(describe(item) + QStringLiteral(": a value field squeezed to %1 wide (needs %2)")
                                                      .arg(item->width(), 0, 'f', 0)
                                                      .arg(usableFieldWidth, 0, 'f', 0));
                elements.append({item, shown, layer});
            }
        }
        if (isText(item)) {
            checkTextBox(item, found);
            if (hasText(item))
                checkElided(item, describe(item), found);
        }
        if (control) {
            checkOwnText(item, found);
            // The buttons a control holds (a tab bar's tabs) say their texts whole too.
            const auto checkButtons = [this](const QQuickItem *parent, const auto &self, int depth) -> void {
                for (const QQuickItem *child : parent->childItems()) {
                    if (!child->isVisible())
                        continue;
                    if (child->inherits("QQuickAbstractButton"))
                        checkOwnText(child, found);
                    else if (depth > 0)
                        self(child, self, depth - 1);
                }
            };
            checkButtons(item, checkButtons, 4);
            // The control's own labels, a few levels down, must fit their boxes and the control.
            const QRectF controlBox = box(item);
            const auto checkLabels = [this, &controlBox](const QQuickItem *parent, const auto &self, int depth) -> void {
                for (const QQuickItem *child : parent->childItems()) {
                    if (!child->isVisible())
                        continue;
                    if (isText(child) && hasText(child)) {
                        checkTextBox(child, found);
                        if (!inside(ink(child), controlBox))
                            found.append(describe(child) + QStringLiteral(": ") + rectText(ink(child)) +
                                         QStringLiteral(" leaves its control ") + rectText(controlBox));
                    }
                    else if (depth > 0)
                        self(child, self, depth - 1);
                }
            };
            checkLabels(item, checkLabels, 2);
            return;
        }
        if (item->inherits("QQuickFlickable"))
            scrolled &= box(item);
        if (item->clip()) {
            clip &= box(item);
            scrolled &= box(item);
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
            visit(child, clip, scrolled, sides, cardRect, hasCard);
    }

    // What takes a click at a point: controls and enabled items that accept mouse buttons, with
    // what shows of each, in paint order (later siblings and higher z above, a negative z below
    // its parent).
    struct Taker {
        const QQuickItem *item;
        QRectF rect;
        // A scroll bar with something to scroll: checked against every part of what lies under it.
        bool bar = false;
    };
    QList<Taker> takers;

    void collectTakers(const QQuickItem *item, QRectF clip)
    {
        if (!item->isVisible() || item->opacity() < 0.01)
            return;
        // Scroll bars lie over the edge of what they scroll: what they cover is checked apart.
        if (item->inherits("QQuickScrollBar")) {
            const QRectF shown = box(item) & clip;
            if (item->property("size").toReal() < 1.0 - 1e-6 && shown.width() > tolerance && shown.height() > tolerance)
                takers.append({item, shown, true});
            return;
        }
        QList<QQuickItem *> children = item->childItems();
        std::stable_sort(children.begin(), children.end(), [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
        const QRectF own = box(item) & clip;
        const QRectF inner = item->clip() ? own : clip;
        for (const QQuickItem *child : std::as_const(children))
            if (child->z() < 0)
                collectTakers(child, inner);
        // A text drawn over a control is the overlap check's.
        // The overlay holds the pop-ups; what counts is in them.
        const bool takes = isControl(item) || (!isText(item) && !item->inherits("QQuickOverlay") && item->isEnabled() &&
                                               item->acceptedMouseButtons() != Qt::NoButton);
        if (takes && own.width() > tolerance && own.height() > tolerance)
            takers.append({item, own});
        for (const QQuickItem *child : std::as_const(children))
            if (child->z() >= 0)
                collectTakers(child, inner);
    }

    static bool inPopup(const QQuickItem *item)
    {
        for (const QQuickItem *at = item; at; at = at->parentItem())
            if (at->inherits("QQuickPopupItem"))
                return true;
        return false;
    }

    // Every control whose middle, as it shows, is drawn under another control or click area.
    void checkCovered(const QQuickItem *top)
    {
        collectTakers(top, QRectF(-1e9, -1e9, 2e9, 2e9));
        for (const Element &element : std::as_const(elements)) {
            if (!isControl(element.item) || element.layer)
                continue;
            const QPointF middle = element.rect.center();
            for (qsizetype i = takers.size() - 1; i >= 0; --i) {
                const Taker &taker = takers[i];
                if (taker.bar || !taker.rect.contains(middle))
                    continue;
                const bool own = taker.item == element.item || element.item->isAncestorOf(taker.item) ||
                                 taker.item->isAncestorOf(element.item);
                // A modal's backdrop covers the whole window, and a pop-up the page, by design.
                const bool byDesign = inside(window, taker.rect) || inPopup(taker.item);
                if (!own && !byDesign)
                    found.append(describe(element.item) + u' ' + rectText(element.rect) + QStringLiteral(" is covered by ") +
                                 describe(taker.item) + u' ' + rectText(taker.rect) +
                                 QStringLiteral(" at (%1,%2)").arg(middle.x(), 0, 'f', 0).arg(middle.y(), 0, 'f', 0));
                break;
            }
            // The scroll bars drawn after the control lie over it.
            qsizetype own = takers.size();
            for (qsizetype i = 0; i < takers.size() && own == takers.size(); ++i)
                if (takers[i].item == element.item)
                    own = i;
            for (qsizetype i = own + 1; i < takers.size(); ++i) {
                const Taker &bar = takers[i];
                if (!bar.bar)
                    continue;
                const QRectF both = bar.rect & element.rect;
                if (both.width() > tolerance && both.height() > tolerance && !inPopup(bar.item))
                    found.append(describe(element.item) + u' ' + rectText(element.rect) +
                                 QStringLiteral(" is covered by the scroll bar ") + rectText(bar.rect) +
                                 QStringLiteral(" at ") + rectText(both));
            }
        }
    }

    static bool scrollsVertically(const QQuickItem *item)
    {
        return item->inherits("QQuickFlickable") && item->property("contentHeight").toReal() > item->height() + tolerance;
    }

    // A card cut at its top or bottom (or hidden whole) by a scroller that scrolls inside a
    // scrolling page: the page's scrolling never brings the rest into view, and the inner scroller
    // under the pointer slides the card under its edge, where it shows as covered by what lies above.
    void checkNestedScroller(const QQuickItem *card)
    {
        const QQuickItem *inner = nullptr;
        for (const QQuickItem *at = card->parentItem(); at; at = at->parentItem()) {
            if (!at->inherits("QQuickFlickable"))
                continue;
            if (!inner) {
                if (!scrollsVertically(at))
                    return;
                inner = at;
            } else if (scrollsVertically(at)) {
                const QRectF whole = box(card);
                const QRectF view = box(inner);
                if (whole.top() < view.top() - tolerance || whole.bottom() > view.bottom() + tolerance)
                    found.append(describe(card) + QStringLiteral(": card ") + rectText(whole) + QStringLiteral(" is cut to ") +
                                 rectText(whole & view) + QStringLiteral(" by the scroller ") + describe(inner) +
                                 QStringLiteral(" nested in the scrolling ") + describe(at));
                return;
            }
        }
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

// Texts of a test's own fixtures that may be written in Chinese (a buyer's or a room's name as the
// fixture has it): on an English page they are taken out before the Han check below. Tests add
// their exact strings; whatever else shows a Han character on an English page is a leak.
inline QStringList &fixtureTexts()
{
    static QStringList texts;
    return texts;
}

inline bool holdsHan(const QString &text)
{
    for (const char32_t c : text.toUcs4())
        if (QChar::script(c) == QChar::Script_Han)
            return true;
    return false;
}

// The text with the fixture's own strings and the languages' own names (the language menu shows
// each in its script) taken out.
inline QString withoutAllowedTexts(QString text)
{
    QStringList allowed = fixtureTexts();
    for (const QString &code : LocalizationCatalog::languages())
        allowed.append(LocalizationCatalog::displayName(code));
    std::sort(allowed.begin(), allowed.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &piece : std::as_const(allowed))
        if (!piece.isEmpty())
            text.remove(piece);
    return text;
}

// Every shown text under `item` (inside controls and pop-ups too) that holds a Han character.
inline void collectHan(const QQuickItem *item, QStringList &found)
{
    if (!item->isVisible() || item->opacity() < 0.01)
        return;
    if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput")) {
        const QString text = item->property("text").toString();
        if (holdsHan(withoutAllowedTexts(text)))
            found.append(describe(item) + QStringLiteral(": Chinese on an English page: \"") + text.left(120) + u'"');
    }
    for (const QQuickItem *child : item->childItems())
        collectHan(child, found);
}

// On an English page: every text under `root`, in its pop-ups and the window's title, that still
// shows Chinese.
inline QStringList hanFaults(const QQuickItem *root)
{
    QStringList found;
    collectHan(root, found);
    if (const QQuickWindow *window = root->window()) {
        for (const QQuickItem *overlay : window->contentItem()->childItems()) {
            if (!overlay->inherits("QQuickOverlay") || root == overlay || root->isAncestorOf(overlay))
                continue;
            for (const QQuickItem *popup : overlay->childItems()) {
                const QObject *owner = popup->parent();
                const auto *opener = owner ? owner->property("parent").value<QQuickItem *>() : nullptr;
                if (opener && (opener == root || root->isAncestorOf(opener)))
                    collectHan(popup, found);
            }
        }
        if (holdsHan(withoutAllowedTexts(window->title())))
            found.append(QStringLiteral("window title: Chinese on an English page: \"") + window->title() + u'"');
    }
    return found;
}

// Where the faults were found: the page, the language and the window's size.
inline QString context(const QQuickItem *root)
{
    QString page = root->objectName();
    if (page.isEmpty())
        page = QString::fromLatin1(root->metaObject()->className()).section(u'_', 0, 0);
    const QQuickWindow *window = root->window();
    const QString size = window ? QStringLiteral("%1x%2").arg(window->width()).arg(window->height()) : QStringLiteral("no window");
    return QStringLiteral("[%1 %2 %3] ").arg(page, AppLocalization::shared().code(), size);
}

// Every fault of the view under `root`, one line each; empty when everything fits.
inline QStringList faults(const QQuickItem *root)
{
    Walk walk;
    const QQuickWindow *window = root->window();
    walk.window = window ? QRectF(0, 0, window->width(), window->height()) : box(root);
    // What the items around the root clip away is not drawn.
    QRectF clip(-1e9, -1e9, 2e9, 2e9);
    for (const QQuickItem *at = root->parentItem(); at; at = at->parentItem())
        if (at->clip())
            clip &= box(at);
    walk.visit(root, clip, clip, clip, {}, false);
    // The root's pop-ups float in the window's overlay, outside the root's own items.
    if (window)
        for (const QQuickItem *overlay : window->contentItem()->childItems()) {
            if (!overlay->inherits("QQuickOverlay") || root == overlay || root->isAncestorOf(overlay))
                continue;
            for (const QQuickItem *popup : overlay->childItems()) {
                const QObject *owner = popup->parent();
                const auto *opener = owner ? owner->property("parent").value<QQuickItem *>() : nullptr;
                if (popup->isVisible() && opener && (opener == root || root->isAncestorOf(opener)))
                    walk.checkPopup(popup);
            }
        }
    walk.checkOverlaps();
    if (window) {
        // What lies over the view is looked for from the window's top item down.
        const QQuickItem *top = root;
        while (top->parentItem())
            top = top->parentItem();
        walk.checkCovered(top);
    }
    // English is the language checked for texts left in the catalogs' Chinese source.
    if (AppLocalization::shared().code() == u"en")
        walk.found += hanFaults(root);
    const QString where = context(root);
    for (QString &fault : walk.found)
        fault.prepend(where);
    return walk.found;
}

// What the application sets before its first window and what decides how its pages lay out: the
// style and the screen font (its CJK faces first; their line heights and widths differ from the
// platform's default face in every script); and Tab bringing what it reaches into view.
inline void drawAsTheApp()
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    BundledFonts::useOnScreen();
    FocusScroller::install();
}

} // namespace LayoutFit

// A test that draws pages registers with this instead of NIMBREL_TEST_MAIN: its pages draw as the
// application's do.
#define NIMBREL_PAGE_TEST_MAIN(TestObject)                                                              \
    static const NimbrelTest::Registration NIMBREL_TEST_REGISTRATION_NAME(__LINE__)(                    \
        __FILE__, &NimbrelTest::runTestObject<TestObject, QGuiApplication, &LayoutFit::drawAsTheApp>);
