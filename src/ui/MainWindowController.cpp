#include "MainWindowController.h"

#include "app/AppConfirmationCenter.h"
#include "app/WindowGeometry.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>

MainWindowController::MainWindowController(QObject *parent) : QObject(parent)
{
    connect(&AppConfirmationCenter::shared(), &AppConfirmationCenter::requestChanged, this,
            &MainWindowController::bringQuestionForward);
}

bool MainWindowController::showsQuestions(const QWindow *window)
{
    if (!window)
        return false;
    const auto *overlay = window->findChild<QQuickItem *>(QStringLiteral("confirmationOverlay"));
    return overlay && overlay->isVisible();
}

void MainWindowController::bringQuestionForward()
{
    const AppConfirmationCenter &center = AppConfirmationCenter::shared();
    if (!center.hasRequest() || center.requestId() == m_questionShown)
        return;
    m_questionShown = center.requestId();
    // Asked where the merchant is: that window shows it. Else it would open unseen under the
    // window in use (Ctrl+Q in a seller centre's page).
    if (showsQuestions(QGuiApplication::focusWindow()))
        return;
    showMainWindow();
}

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
