import QtQuick
import Nimbrel

// The merchant order page: its owner makes the model once and follows the page's activation and
// the signed-in user; the content lays the page out.
MerchantOrderPrintContent {
    id: page
    objectName: "merchantOrderPrintPage"

    property AppState appState
    property NavigationState navigationState
    property PageActivationState activation
    // "管理模板" where the page has no navigation to the settings.
    signal templateManagementRequested()
    readonly property MerchantOrderPrintScreen screen: MerchantOrderPrintScreen {
        appState: page.appState
        pageActivation: page.activation
        navigationState: page.navigationState
    }

    // Its notices, for the window that holds the page to show.
    readonly property QtObject notices: screen.notices
    viewModel: screen.model
    templatePanel: screen.templates
    showingShops: screen.showingShops
    onShopsRequested: screen.openShops()
    onBackdropClicked: screen.backdropClicked()
    Connections {
        target: page.screen
        function onTemplateManagementRequested() { page.templateManagementRequested() }
    }
}
