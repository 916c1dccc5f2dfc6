#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

// Sizes the main window for its screen and brings it back whenever the application asks. A
// question asked while the merchant works in a window that cannot show it (a seller centre's page)
// brings the main window, which shows it, in front with the keyboard.
class MainWindowController : public QObject {
    Q_OBJECT
public:
    explicit MainWindowController(QObject *parent = nullptr);
    void setWindow(QQuickWindow *window) { m_window = window; }
    QQuickWindow *window() const { return m_window; }

    // Shows the window; a hidden or degenerate window gets the initial bounds again.
    void showMainWindow();
    static void applyInitialWindowBounds(QQuickWindow *window);
    // Whether the window shows the application's questions itself.
    static bool showsQuestions(const QWindow *window);

private:
    void bringQuestionForward();

    QPointer<QQuickWindow> m_window;
    bool m_boundsApplied = false;
    QString m_questionShown;
};
