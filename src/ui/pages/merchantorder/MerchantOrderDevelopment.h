#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AppState;
class PageActivationState;

// The shell's navigation refuses the merchant order route; development builds open the page from
// the window's menu instead, in a window of its own. Production builds offer nothing.
class MerchantOrderDevelopment : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool available READ available CONSTANT)
public:
    using QObject::QObject;
    ~MerchantOrderDevelopment() override;

    static bool available();
    // The signed-in shell came up; the page opens for its account.
    Q_INVOKABLE void shellShown(AppState *state);
    Q_INVOKABLE void open();

private:
    QPointer<AppState> m_state;
    QPointer<QObject> m_window;
    PageActivationState *m_activation = nullptr;
};
