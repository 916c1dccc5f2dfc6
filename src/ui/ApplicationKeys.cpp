#include "ApplicationKeys.h"

#include "app/AppQuitPreparation.h"
#include "ui/controls/EditCommit.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

namespace {
// The platform's binding, or Ctrl with the letter where the platform has none (the menu's own keys).
bool pressed(const QKeyEvent *key, QKeySequence::StandardKey standard, Qt::Key letter)
{
    return key->matches(standard) || (key->modifiers() == Qt::ControlModifier && key->key() == letter);
}
} // namespace

ApplicationKeys &ApplicationKeys::install()
{
    static ApplicationKeys *keys = [] {
        auto *created = new ApplicationKeys;
        qGuiApp->installEventFilter(created);
        return created;
    }();
    return *keys;
}

ApplicationKeys &ApplicationKeys::install(QWindow *mainWindow)
{
    ApplicationKeys &keys = install();
    keys.m_mainWindow = mainWindow;
    return keys;
}

bool ApplicationKeys::eventFilter(QObject *watched, QEvent *event)
{
    // The window sees a key before its items; a key the main window's menu bar took never
    // arrives as a press.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType())
        return false;
    auto *window = static_cast<QWindow *>(watched);
    if (window == m_mainWindow)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (pressed(key, QKeySequence::Quit, Qt::Key_Q)) {
        // The key never becomes a shortcut here, so the field being edited is asked now: a size
        // still being typed is unsaved work the question must name.
        EditCommit::commitFocused();
        // Later: quitting may end the event loop this key is delivered in.
        QTimer::singleShot(0, qGuiApp,
                           [] { AppQuitPreparation::shared().requestQuit(AppQuitPreparation::Cause::quitCommand); });
        return true;
    }
    if (pressed(key, QKeySequence::Close, Qt::Key_W)) {
        QPointer<QWindow> closing(window);
        QTimer::singleShot(0, qGuiApp, [closing] {
            if (closing)
                closing->close();
        });
        return true;
    }
    if (key->modifiers() == Qt::ControlModifier && key->key() == Qt::Key_H) {
        // Hiding is the application's: every window goes.
        for (QWindow *shown : QGuiApplication::topLevelWindows()) {
            if (shown->isVisible())
                shown->showMinimized();
        }
        return true;
    }
    return false;
}
