#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

// Sizes the main window for its screen and brings it back whenever the application asks.
class MainWindowController : public QObject {
    Q_OBJECT
public:
    explicit MainWindowController(QObject *parent = nullptr) : QObject(parent) {}
    void setWindow(QQuickWindow *window) { m_window = window; }
    QQuickWindow *window() const { return m_window; }

    // Shows the window; a hidden or degenerate window gets the initial bounds again.
    void showMainWindow();
    static void applyInitialWindowBounds(QQuickWindow *window);

private:
    QPointer<QQuickWindow> m_window;
    bool m_boundsApplied = false;
};
