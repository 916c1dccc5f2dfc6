#pragma once

#include <QObject>

class QQuickItem;

// Brings what Tab reaches into view: when the keyboard moves to an item inside a scrolling page,
// list or dialog, every scrolling area around it moves just enough to show it whole, with room for
// its focus ring. One filter on the application serves every window, so no page has to do it
// itself. Only Tab and Shift+Tab move the view: a click or a page's own focus change never does.
// UI thread only.
class FocusScroller : public QObject {
    Q_OBJECT
public:
    // Installs the one filter on the application (again: nothing more happens).
    static void install();
    // Moves the scrolling areas around `item` so that it shows whole, innermost first.
    static void reveal(QQuickItem *item);
    // While one lives, the keyboard moves without moving the view: a layer giving the keyboard
    // back to its opener leaves the page where the merchant left it.
    class Still {
    public:
        Still();
        ~Still();
        Still(const Still &) = delete;
        Still &operator=(const Still &) = delete;
    };

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FocusScroller() = default;
};
