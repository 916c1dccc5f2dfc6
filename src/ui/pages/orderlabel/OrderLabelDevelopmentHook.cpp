#include "OrderLabelDevelopmentHook.h"

#include "OrderLabelEditorModel.h"
#include "app/AppState.h"
#include "platform/BundleInfo.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>

const QString OrderLabelDevelopmentHook::editorArgument = QStringLiteral("--order-label-editor");

OrderLabelDevelopmentHook::~OrderLabelDevelopmentHook()
{
    delete m_window;
}

OrderLabelDevelopmentHook::Opening OrderLabelDevelopmentHook::requested(const QStringList &arguments, bool production)
{
    if (production)
        return Opening::none;
    if (arguments.contains(editorArgument))
        return Opening::editor;
    return Opening::none;
}

void OrderLabelDevelopmentHook::shellShown(AppState *state)
{
    const Opening opening = requested(QCoreApplication::arguments(), BundleInfo::isProduction());
    QQmlEngine *engine = qmlEngine(this);
    if (opening == Opening::none || m_opened || !state || !state->isSignedIn() || !engine)
        return;
    m_opened = true;
    const QString user = state->currentUserId();
    m_model = std::make_unique<OrderLabelEditorModel>(OrderLabelLocalStore(UserDefaults::standard()),
                                                      OrderLabelEditorOperations::application(),
                                                      OrderLabelShopSessions::application());
    QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue(m_model.get())}};
    auto activating = m_model->activateManagement(user, state->makeAPIClient());
    Q_UNUSED(activating);
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Nimbrel/pages/orderlabel/OrderLabelDevelopmentWindow.qml")));
    m_window = component.createWithInitialProperties(properties);
}
