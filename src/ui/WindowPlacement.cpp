#include "WindowPlacement.h"

#include "app/WindowGeometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

void WindowPlacement::install()
{
    static WindowPlacement *placement = [] {
        auto *created = new WindowPlacement;
        qGuiApp->installEventFilter(created);
        return created;
    }();
    Q_UNUSED(placement);
}

void WindowPlacement::fit(QWindow &window)
{
    // Maximised and full-screen windows are the window manager's to place.
    if (window.windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    QScreen *screen = window.screen();
    if (!screen)
        return;
    // The frame (title bar, borders) stays inside too, where the platform already knows it.
    const QRect available = screen->availableGeometry().marginsRemoved(window.frameMargins());
    if (!available.isValid())
        return;
    const QRect frame = window.geometry();
    const auto bounds = WindowGeometry::fitted(frame, window.minimumSize(), available);
    if (bounds.minimumSize != window.minimumSize())
        window.setMinimumSize(bounds.minimumSize);
    // A window already inside keeps its frame, and the window manager its say over where it goes.
    if (bounds.frame != frame)
        window.setGeometry(bounds.frame);
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    // Sent before the window is mapped: the window opens at its fitted frame.
    if (event->type() != QEvent::Show || !watched->isWindowType())
        return false;
    auto *window = static_cast<QWindow *>(watched);
    const Qt::WindowType type = window->type();
    if (window->isTopLevel() && (type == Qt::Window || type == Qt::Dialog))
        fit(*window);
    return false;
}
