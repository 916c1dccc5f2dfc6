/*
 * Opens one editor window for the signed-in account outside production, either because the command
 * line asks for it or on a direct request. shellShown() reads the arguments and hands over to
 * openEditor(), which builds the model once, activates it before the window is created and from
 * then on brings the same window back. Both entry points check production and sign-in for
 * themselves, so neither depends on the other having run.
 */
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
    // The window goes before the members do, because it was given the bare pointer held by
    // m_model.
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
    if (opening == Opening::none || m_opened || !state || !state->isSignedIn())
        return;
    // Set only after the checks pass, so a call made before sign-in does not use up the single
    // opening.
    m_opened = true;
    openEditor(state);
}

void OrderLabelDevelopmentHook::openEditor(AppState *state)
{
    QQmlEngine *engine = qmlEngine(this);
    if (BundleInfo::isProduction() || !state || !state->isSignedIn() || !engine)
        return;
    const QString user = state->currentUserId();
    if (!m_model)
        m_model = std::make_unique<OrderLabelEditorModel>(OrderLabelLocalStore(UserDefaults::standard()),
                                                          OrderLabelEditorOperations::application(),
                                                          OrderLabelShopSessions::application());
    // Another account's templates are never shown: the model starts again for this one.
    if (user != m_user || !m_window) {
        m_user = user;
        // Not awaited: the locally stored templates are loaded before the task first suspends, so
        // the window has something to show.
        auto activating = m_model->activateManagement(user, state->makeAPIClient());
        Q_UNUSED(activating);
    }
    if (!m_window) {
        QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Nimbrel/pages/orderlabel/OrderLabelDevelopmentWindow.qml")));
        m_window = component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(m_model.get())}});
        // Keeps the QML engine's garbage collector from deleting the window, which the destructor
        // deletes.
        if (m_window)
            QQmlEngine::setObjectOwnership(m_window, QQmlEngine::CppOwnership);
        return;
    }
    QMetaObject::invokeMethod(m_window, "show");
    QMetaObject::invokeMethod(m_window, "raise");
    QMetaObject::invokeMethod(m_window, "requestActivate");
}
