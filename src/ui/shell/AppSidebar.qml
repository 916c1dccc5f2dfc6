import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The dark navigation column: the logo, the route items in their sections, the profile and the
// way out. Hovering an item asks for its page in advance.
Rectangle {
    id: sidebar
    objectName: "appSidebar"

    property AppShellController controller

    width: 252
    color: CorvaneTheme.sidebar
    // A short window (the smallest main window less its menu bar) tightens the logo, the rows and
    // the gaps, so every item shows without scrolling in every language; a tall one keeps the
    // full spacing.
    readonly property bool compact: height < 900
    readonly property real rowHeight: compact ? 38 : 42

    RouteSelectionTracker {
        id: route
        objectName: "sidebarRouteTracker"
        navigationState: sidebar.controller ? sidebar.controller.navigationState : null
    }
    Component.onCompleted: route.appear()
    Component.onDestruction: route.disappear()

    component RouteItem: SidebarButtonStyle {
        required property string routeName
        objectName: "sidebarItem-" + routeName
        Layout.fillWidth: true
        text: sidebar.controller ? qsTr(sidebar.controller.routeTitle(routeName)) : ""
        symbol: sidebar.controller ? sidebar.controller.routeSymbol(routeName) : ""
        active: route.selectedRoute === routeName
        itemHeight: sidebar.rowHeight
        rowPadding: sidebar.compact ? 5 : 8
        cornerRadius: 11
        darkBackground: true
        onClicked: sidebar.controller.navigate(routeName)
        onHoveredChanged: if (hovered) sidebar.controller.requestPrewarm(routeName)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            objectName: "sidebarLogo"
            // A short window gives the route items the logo's room.
            readonly property bool compact: sidebar.compact
            Layout.fillWidth: true
            Layout.topMargin: compact ? 8 : 18
            Layout.bottomMargin: compact ? 4 : 12
            Layout.preferredHeight: compact ? 64 : 108
            Accessible.name: qsTr("nimbrel NB 标志")
            Image {
                anchors.centerIn: parent
                height: parent.height
                width: height * 168 / 108
                visible: App.logoUrl.toString() !== ""
                // The wordmark in white: the column is dark.
                source: App.logoOnDarkUrl
                fillMode: Image.PreserveAspectFit
                smooth: true
                mipmap: true
            }
            Text {
                anchors.centerIn: parent
                visible: App.logoUrl.toString() === ""
                text: App.productName
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 26
                font.weight: Font.Black
            }
        }

        Flickable {
            id: routes
            objectName: "sidebarRoutes"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: list.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // What does not fit scrolls, and says so.
            ScrollBar.vertical: ScrollBar {
                objectName: "sidebarRoutesScrollBar"
                policy: routes.contentHeight > routes.height + 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            ColumnLayout {
                id: list
                x: 12
                width: parent.width - 24
                spacing: 0
                Repeater {
                    model: sidebar.controller ? sidebar.controller.sidebarElements : []
                    delegate: Loader {
                        required property var modelData
                        Layout.fillWidth: true
                        sourceComponent: modelData.kind === "item" ? itemComponent
                                         : modelData.kind === "header" ? headerComponent : dividerComponent
                        Component {
                            id: itemComponent
                            ColumnLayout {
                                spacing: 5
                                RouteItem {
                                    routeName: modelData.route
                                }
                            }
                        }
                        Component {
                            id: headerComponent
                            Item {
                                readonly property real topPadding: sidebar.compact ? Math.min(modelData.topPadding, 6) : modelData.topPadding
                                implicitHeight: header.implicitHeight + topPadding + (sidebar.compact ? 7 : 10)
                                RowLayout {
                                    id: header
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    anchors.leftMargin: 10
                                    anchors.rightMargin: 10
                                    y: parent.topPadding
                                    spacing: 9
                                    Rectangle {
                                        width: 4
                                        height: 14
                                        radius: 2
                                        color: CorvaneTheme.faded(CorvaneTheme.accent, 0.82)
                                    }
                                    Text {
                                        objectName: "sidebarHeader-" + modelData.title
                                        text: qsTr(modelData.title)
                                        textFormat: Text.PlainText
                                        color: Qt.rgba(1, 1, 1, 0.46)
                                        font.pixelSize: 12
                                        font.weight: Font.DemiBold
                                    }
                                    Item {
                                        Layout.fillWidth: true
                                    }
                                }
                            }
                        }
                        Component {
                            id: dividerComponent
                            Item {
                                implicitHeight: sidebar.compact ? 10 + 1 + 8 : 14 + 1 + 12
                                Rectangle {
                                    x: 10
                                    y: sidebar.compact ? 10 : 14
                                    width: parent.width - 20
                                    height: 1
                                    color: Qt.rgba(1, 1, 1, 0.08)
                                }
                            }
                        }
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: sidebar.compact ? 4 : 0
            Layout.bottomMargin: sidebar.compact ? 8 : 16
            spacing: sidebar.compact ? 2 : 4
            RouteItem {
                routeName: "profile"
            }
            // Development builds: the print history until the live room page opens it.
            SidebarButtonStyle {
                objectName: "printHistoryDevelopmentButton"
                Layout.fillWidth: true
                visible: PrintHistoryDevelopmentHook.available
                text: qsTr("打印记录")
                symbol: "clock"
                symbolSize: 15
                symbolWeight: Font.Medium
                symbolWidth: 22
                itemSpacing: 10
                titleWeight: Font.Medium
                tint: Qt.rgba(1, 1, 1, 0.68)
                itemHeight: sidebar.compact ? 34 : 38
                rowPadding: sidebar.compact ? 5 : 8
                cornerRadius: 11
                darkBackground: true
                onClicked: PrintHistoryDevelopmentHook.open(sidebar.controller.appState.currentUserId)
            }
            SidebarButtonStyle {
                objectName: "logoutButton"
                Layout.fillWidth: true
                text: qsTr("退出登录")
                symbol: "rectangle.portrait.and.arrow.right"
                symbolSize: 15
                symbolWeight: Font.Medium
                symbolWidth: 22
                itemSpacing: 10
                titleWeight: Font.Medium
                tint: Qt.rgba(1, 1, 1, 0.68)
                itemHeight: sidebar.compact ? 34 : 38
                rowPadding: sidebar.compact ? 5 : 8
                cornerRadius: 11
                darkBackground: true
                onClicked: sidebar.controller.logout()
            }
        }
    }

    // The column's trailing edge.
    Rectangle {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 1
        color: Qt.rgba(0, 0, 0, 0.22)
    }
}
