/*
 * Builds the page model and its template panel, then drives both from outside events: page
 * activation, a change of user, and the shop picker. Activation waits for the page's first
 * interactive frame, then activates the model, then refreshes the order templates. A generation
 * counter, raised on each activation change and on destruction, stops a waiting activation that
 * has been overtaken. Leaving the page closes the picker, dismisses the panel and stops
 * monitoring.
 */
#include "MerchantOrderPrintScreen.h"

#include "OrderLabelEditorModel.h"

#include "app/AppToastCenter.h"
#include "core/DetachedTask.h"
#include "platform/UserDefaults.h"

// The monitor and stores are made before the model, whose constructor takes them, and the model
// before the panel, which is built on it.
MerchantOrderPrintScreen::MerchantOrderPrintScreen(QObject *parent) : QObject(parent)
{
    MerchantRemarkSessionRegistry &registry = MerchantRemarkSessionRegistry::shared();
    m_monitor = std::make_unique<MerchantSellerCenterMonitoring>(registry);
    m_seen = std::make_unique<MerchantOrderSeenStore>(UserDefaults::standard(), 2000);
    m_preferences = std::make_unique<MerchantOrderPrintPreferenceStore>(UserDefaults::standard());
    m_model = std::make_unique<MerchantOrderPrintViewModel>(*m_monitor, *m_seen, *m_preferences,
                                                            MerchantOrderPrintOperations::application(), registry,
                                                            OrderLabelLocalStore(UserDefaults::standard()));
    MerchantOrderTemplatePanel::Host host;
    // The host functions read the members when called, not now, so they work although no app state
    // is set yet and follow a later setAppState.
    host.currentUserId = [this] { return m_appState ? m_appState->currentUserId() : QString(); };
    host.isPageActive = [this] { return m_activation.isActive(); };
    host.makeAPIClient = [this]() -> std::optional<APIClient> {
        if (!m_appState)
            return std::nullopt;
        return m_appState->makeAPIClient();
    };
    host.openTemplateManagement = [this] {
        // Without the shell's navigation (the page's own window) the window opens the templates.
        if (!m_navigation) {
            Q_EMIT templateManagementRequested();
            return;
        }
        // The destination is stored before navigating so that it is already in place when the
        // settings open.
        if (m_appState)
            m_appState->setPendingSettingsDestination(AppSettingsDestination{AppSettingsDestination::OrderTemplates{}});
        m_navigation->navigate(AppRoute::settings);
    };
    m_templates = std::make_unique<MerchantOrderTemplatePanel>(
        *m_model,
        std::make_unique<OrderLabelEditorModel>(OrderLabelLocalStore(UserDefaults::standard()),
                                                OrderLabelEditorOperations::application(),
                                                OrderLabelShopSessions::application()),
        std::move(host));
    // The template panel's notices are the page's: they show in the page's window alone.
    m_templates->editor()->useNotices(m_notices);
    // Every management action closes the picker, and so does a change of shop or platform.
    connect(m_model->shops()->picker(), &MerchantShopPickerModel::closeRequested, this, [this] { setShowingShops(false); });
    // The last seen shop and platform live inside the handler. The changed signal is also emitted
    // for loads, paper sizes and print runs, and those must not close the picker.
    QString shop = m_model->shops()->activeShopID();
    QString platform = m_model->platformCode();
    connect(m_model.get(), &MerchantOrderPrintViewModel::changed, this, [this, shop, platform]() mutable {
        if (shop != m_model->shops()->activeShopID() || platform != m_model->platformCode()) {
            shop = m_model->shops()->activeShopID();
            platform = m_model->platformCode();
            setShowingShops(false);
        }
    });
    // A notice that was cleared also raises the signal; it shows nothing new.
    connect(m_model.get(), &MerchantOrderPrintViewModel::noticeChanged, this, [this] {
        if (m_model->notice())
            m_notices.show(m_model->noticeText(), m_model->noticeKind());
    });
}

// The raised generation stops an activation that resumes during teardown, when the guarded pointer
// is not yet null. The panel goes before the model it was built on.
MerchantOrderPrintScreen::~MerchantOrderPrintScreen()
{
    ++m_generation;
    m_templates.reset();
    m_model.reset();
}

void MerchantOrderPrintScreen::setNavigationState(NavigationState *navigation)
{
    if (m_navigation == navigation)
        return;
    m_navigation = navigation;
    Q_EMIT navigationStateChanged();
}

void MerchantOrderPrintScreen::setAppState(AppState *state)
{
    if (m_appState == state)
        return;
    // Without this the previous app state would go on driving the page through its sessionChanged
    // connection.
    if (m_appState)
        disconnect(m_appState, nullptr, this, nullptr);
    m_appState = state;
    if (m_appState) {
        QString user = m_appState->currentUserId();
        connect(m_appState, &AppState::sessionChanged, this, [this, user]() mutable {
            // The signal may come without a change of user; only a different user id closes the
            // picker and activates again.
            if (!m_appState || m_appState->currentUserId() == user)
                return;
            user = m_appState->currentUserId();
            setShowingShops(false);
            m_templates->dismiss();
            // A hidden page does not activate here; activationChanged does it with the current
            // user once the page is shown.
            if (m_activation.isActive())
                detach(m_model->activate(user, m_appState->makeAPIClient()));
        });
    }
    Q_EMIT appStateChanged();
    // Setting the app state may be the last thing an already active page was waiting for, so
    // activation is tried again.
    activationChanged();
}

void MerchantOrderPrintScreen::setPageActivation(PageActivationState *state)
{
    if (m_activation.follow(state)) {
        Q_EMIT pageActivationChanged();
        activationChanged();
    }
}

void MerchantOrderPrintScreen::setShowingShops(bool showing)
{
    if (m_showingShops == showing)
        return;
    m_showingShops = showing;
    Q_EMIT showingChanged();
}

void MerchantOrderPrintScreen::openShops()
{
    m_model->refreshShops();
    setShowingShops(true);
}

// While shop work runs the click is ignored and the picker stays open.
void MerchantOrderPrintScreen::backdropClicked()
{
    if (!m_model->shops()->isBusy())
        setShowingShops(false);
}

// Raising the generation first overtakes any activation still waiting, whether the page was left
// or shown again. Without an app state an active page does nothing until setAppState calls this
// again.
void MerchantOrderPrintScreen::activationChanged()
{
    const quint64 generation = ++m_generation;
    if (!m_activation.isActive()) {
        setShowingShops(false);
        m_templates->dismiss();
        if (m_model->isMonitoring())
            m_model->stopMonitoring();
        return;
    }
    if (m_appState)
        detach(activateWhenShown(generation));
}

QCoro::Task<void> MerchantOrderPrintScreen::activateWhenShown(quint64 generation)
{
    QPointer<MerchantOrderPrintScreen> self(this);
    PageActivationState *state = m_activation.state();
    auto waiting = state->waitForFirstInteractiveFrame(120'000'000);
    const bool shown = co_await std::move(waiting);
    // Leaving and returning during the wait raises the generation twice, say from 4 to 6: the wait
    // holding 4 ends here and only the one holding 6 activates the model.
    if (!self || !shown || generation != m_generation || !m_appState)
        co_return;
    auto activating = m_model->activate(m_appState->currentUserId(), m_appState->makeAPIClient());
    co_await std::move(activating);
    // Activation was a second wait, so the same conditions are tested before the templates are
    // requested with a newly made client.
    if (!self || generation != m_generation || !m_appState)
        co_return;
    auto refreshing = m_model->refreshOrderTemplates(m_appState->makeAPIClient());
    co_await std::move(refreshing);
}
