#include "MainWindowController.h"

#include "app/WindowGeometry.h"

#include <QGuiApplication>
#include <QScreen>

void MainWindowController::applyInitialWindowBounds(QQuickWindow *window)
{
    QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    const auto bounds = WindowGeometry::initialBounds(screen ? std::optional<QRect>(screen->availableGeometry())
                                                             : std::nullopt);
    window->setMinimumSize(bounds.minimumSize);
    window->setGeometry(bounds.frame);
}

void MainWindowController::showMainWindow()
{
    if (!m_window)
        return;
    if (!m_boundsApplied || !WindowGeometry::keepsFrame(m_window->isVisible(), m_window->size())) {
        m_boundsApplied = true;
        applyInitialWindowBounds(m_window);
    }
    if (m_window->windowState() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}
