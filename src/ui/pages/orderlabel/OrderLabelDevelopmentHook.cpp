#include "OrderLabelDevelopmentHook.h"

#include "OrderLabelEditorModel.h"
#include "OrderLabelTemplatePickerModel.h"
#include "app/AppState.h"
#include "platform/BundleInfo.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>

const QString OrderLabelDevelopmentHook::editorArgument = QStringLiteral("--order-label-editor");
const QString OrderLabelDevelopmentHook::pickerArgument = QStringLiteral("--order-label-picker");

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
    if (arguments.contains(pickerArgument))
        return Opening::picker;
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
    if (opening == Opening::editor) {
        auto activating = m_model->activateManagement(user, state->makeAPIClient());
        Q_UNUSED(activating);
    } else {
        // The TikTok seller centre's selected shop session ("legacy" until one is chosen).
        const QString shop = MerchantRemarkSessionRegistry::shared().activeKey(user, OrderRemarkPlatform::tiktok).localSessionID;
        m_picker = std::make_unique<OrderLabelTemplatePickerModel>(*m_model);
        properties.insert(QStringLiteral("picker"), QVariant::fromValue(m_picker.get()));
        QPointer<OrderLabelTemplatePickerModel> picker = m_picker.get();
        auto activating = [](OrderLabelEditorModel *model, QPointer<OrderLabelTemplatePickerModel> picker, QString user,
                             QString shop, APIClient api) -> QCoro::Task<void> {
            QPointer<OrderLabelEditorModel> alive = model;
            co_await model->activate(user, OrderRemarkPlatforms::toString(OrderRemarkPlatform::tiktok), shop, api, std::nullopt);
            if (alive && picker)
                picker->shown();
        }(m_model.get(), picker, user, shop, state->makeAPIClient());
        Q_UNUSED(activating);
    }
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Nimbrel/pages/orderlabel/OrderLabelDevelopmentWindow.qml")));
    m_window = component.createWithInitialProperties(properties);
}
