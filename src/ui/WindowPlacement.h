#pragma once

#include <QObject>

class QWindow;

// Keeps every window of the application inside its screen: each time a window is shown, a frame
// larger than the screen's available area (less panels and docks) is shrunk to it and a frame
// reaching past it is moved in. Windows ask for the size they like; this filter is the one place
// that knows the screen may be smaller. UI thread only.
class WindowPlacement : public QObject {
    Q_OBJECT
public:
    // Installs the one filter on the application (again: nothing more happens).
    static void install();
    // Brings a window inside its screen's available area now.
    static void fit(QWindow &window);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WindowPlacement() = default;
};
