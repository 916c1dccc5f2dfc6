#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class LivePrintHistoryController;

// Development builds open the print history from the shell until the live room page, which owns
// the real controller, does. The controller, made on the first opening, is this singleton's child:
// it goes with the application's engine, before the application itself.
class PrintHistoryDevelopmentHook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool available READ available CONSTANT)
public:
    using QObject::QObject;
    static bool available();
    Q_INVOKABLE void open(const QString &account);

private:
    LivePrintHistoryController *m_controller = nullptr;
};
