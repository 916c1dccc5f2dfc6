/*
 * Opens the merchant order page in its own window outside production builds. shellShown has to
 * supply the account's state first, otherwise open does nothing. The first open builds the window
 * from QML; later ones reactivate, show and raise the same window.
 */
#include "MerchantOrderDevelopment.h"

#include "app/AppState.h"
#include "app/Navigation.h"
#include "platform/BundleInfo.h"

#include <QQmlComponent>
#include <QQmlEngine>

MerchantOrderDevelopment::~MerchantOrderDevelopment()
{
    delete m_window;
}

bool MerchantOrderDevelopment::available()
{
    return !BundleInfo::isProduction();
}

void MerchantOrderDevelopment::shellShown(AppState *state)
{
    m_state = state;
}

void MerchantOrderDevelopment::open()
{
    QQmlEngine *engine = qmlEngine(this);
    if (!available() || !m_state || !engine)
        return;
    if (m_window) {
        m_activation->setActive(true);
        QMetaObject::invokeMethod(m_window, "show");
        QMetaObject::invokeMethod(m_window, "raise");
        return;
    }
    if (!m_activation)
        m_activation = new PageActivationState(this);
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Nimbrel/pages/merchantorder/MerchantOrderDevelopmentWindow.qml")));
    m_window = component.createWithInitialProperties(
        {{QStringLiteral("appState"), QVariant::fromValue(m_state.data())},
         {QStringLiteral("activation"), QVariant::fromValue(m_activation)}});
    // A failed creation leaves m_window null, so the next open tries again with the same
    // activation object.
    if (!m_window)
        return;
    // C++ ownership keeps the QML garbage collector from deleting the window; the destructor does
    // it.
    QQmlEngine::setObjectOwnership(m_window, QQmlEngine::CppOwnership);
    m_activation->setActive(true);
}
