import QtQuick
import Nimbrel

// The signed-in window content: the sidebar on the left; the top bar and the page of the selected
// route on the right. A route switch changes only the page and the two copies of the route.
Rectangle {
    id: shell
    objectName: "appShellView"

    property AppState appState
    property NavigationState navigationState

    color: CorvaneTheme.background
    // Development builds may open the order label editor or picker from the command line, and the
    // merchant order page from the window's menu.
    Component.onCompleted: {
        OrderLabelDevelopmentHook.shellShown(shell.appState)
        MerchantOrderDevelopment.shellShown(shell.appState)
    }

    AppShellController {
        id: controller
        objectName: "appShellController"
        appState: shell.appState
        navigationState: shell.navigationState
    }

    AppSidebar {
        id: sidebar
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        controller: controller
    }
    Item {
        objectName: "shellPageArea"
        anchors.left: sidebar.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        AppTopBar {
            id: topBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            controller: controller
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: topBar.bottom
            anchors.bottom: parent.bottom
            color: CorvaneTheme.groupedBackground
            CachedRouteHost {
                id: routeHost
                anchors.fill: parent
                appState: shell.appState
                navigationState: shell.navigationState
            }
        }
    }
}
