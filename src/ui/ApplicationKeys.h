#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

// The application's keys in every window: the main window's menu bar holds quit, hide and close
// only for itself, so a key press reaching any other window (the order label editor, the order
// page, the print history, a seller centre) is answered here. UI thread only.
class ApplicationKeys : public QObject {
    Q_OBJECT
public:
    // Installs the one filter (again: nothing more happens); the main window stays as named.
    static ApplicationKeys &install();
    // Installs the one filter and names the main window, whose menu bar answers these keys itself.
    static ApplicationKeys &install(QWindow *mainWindow);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ApplicationKeys() = default;
    QPointer<QWindow> m_mainWindow;
};
