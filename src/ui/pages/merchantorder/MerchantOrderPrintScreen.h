#pragma once

#include "MerchantOrderPrintViewModel.h"
#include "MerchantOrderTemplatePanel.h"

#include "app/AppState.h"
#include "app/AppToastCenter.h"
#include "app/Navigation.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <memory>

// The merchant order page's owner: makes the page model once over the application's stores,
// monitor, printer service and queue, and ties it to the page's activation and signed-in user.
// Leaving the page stops monitoring; coming back activates again after the first frame.
class MerchantOrderPrintScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(PageActivationState *pageActivation READ pageActivation WRITE setPageActivation NOTIFY pageActivationChanged)
    Q_PROPERTY(NavigationState *navigationState READ navigationState WRITE setNavigationState NOTIFY navigationStateChanged)
    Q_PROPERTY(MerchantOrderPrintViewModel *model READ model CONSTANT)
    Q_PROPERTY(MerchantOrderTemplatePanel *templates READ templates CONSTANT)
    Q_PROPERTY(bool showingShops READ showingShops WRITE setShowingShops NOTIFY showingChanged)
    // The page's own notices, shown by the window that holds the page and by no other.
    Q_PROPERTY(AppToastCenter *notices READ notices CONSTANT)
public:
    explicit MerchantOrderPrintScreen(QObject *parent = nullptr);
    ~MerchantOrderPrintScreen() override;

    AppState *appState() const { return m_appState; }
    void setAppState(AppState *state);
    PageActivationState *pageActivation() const { return m_activation.state(); }
    void setPageActivation(PageActivationState *state);
    NavigationState *navigationState() const { return m_navigation; }
    void setNavigationState(NavigationState *navigation);
    MerchantOrderPrintViewModel *model() const { return m_model.get(); }
    MerchantOrderTemplatePanel *templates() const { return m_templates.get(); }
    bool showingShops() const { return m_showingShops; }
    AppToastCenter *notices() { return &m_notices; }
    void setShowingShops(bool showing);

    // The page's layout rule: the settings column stands beside the orders from this width.
    static constexpr double wideLayoutWidth = 980;
    Q_INVOKABLE bool isWide(double width) const { return width >= wideLayoutWidth; }
    // Opens the shop picker with a fresh list.
    Q_INVOKABLE void openShops();
    // A backdrop click closes the picker only while no shop work runs.
    Q_INVOKABLE void backdropClicked();

Q_SIGNALS:
    void appStateChanged();
    void pageActivationChanged();
    void navigationStateChanged();
    void showingChanged();
    // "管理模板" where no navigation was given.
    void templateManagementRequested();

private:
    void activationChanged();
    QCoro::Task<void> activateWhenShown(quint64 generation);

    AppToastCenter m_notices;
    std::unique_ptr<MerchantOrderMonitoring> m_monitor;
    std::unique_ptr<MerchantOrderSeenStore> m_seen;
    std::unique_ptr<MerchantOrderPrintPreferenceStore> m_preferences;
    std::unique_ptr<MerchantOrderPrintViewModel> m_model;
    std::unique_ptr<MerchantOrderTemplatePanel> m_templates;
    QPointer<AppState> m_appState;
    QPointer<NavigationState> m_navigation;
    PageActivationFollower m_activation{this, [this] { activationChanged(); }};
    quint64 m_generation = 0;
    bool m_showingShops = false;
};
