import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The white strip above the pages: the current page's title; the manual, the language picker and
// the account button on the right. The account name follows the profile as it changes.
Rectangle {
    id: bar
    objectName: "appTopBar"

    property AppShellController controller
    readonly property AppState appState: controller ? controller.appState : null
    // The merchant's own name as the service sends it; only the placeholder name is a text of ours.
    readonly property string profileName: !appState ? ""
        : appState.profileName !== appState.placeholderProfileName ? appState.profileName
        : qsTr(appState.placeholderProfileName)

    implicitHeight: Math.max(64, content.implicitHeight)
    color: CorvaneTheme.surface

    // Where the keyboard is, on the bar's plain buttons; nothing shows otherwise.
    component FocusRing: Rectangle {
        property bool shown: false
        objectName: "topBarFocusRing"
        visible: shown
        radius: 8
        color: "transparent"
        border.width: 2
        border.color: CorvaneTheme.accent
    }
    RouteSelectionTracker {
        id: route
        objectName: "topBarRouteTracker"
        navigationState: bar.controller ? bar.controller.navigationState : null
    }
    Component.onCompleted: route.appear()
    Component.onDestruction: route.disappear()

    component HeaderDivider: Rectangle {
        implicitWidth: 1
        implicitHeight: 22
        color: CorvaneTheme.border
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        spacing: 14

        Text {
            objectName: "pageTitle"
            Layout.fillWidth: true
            text: qsTr(route.selectedTitle)
            textFormat: Text.PlainText
            color: CorvaneTheme.text
            font.pixelSize: 21
            font.weight: Font.DemiBold
            maximumLineCount: 1
            elide: Text.ElideRight
        }
        RowLayout {
            spacing: 16
            Layout.fillWidth: false

            AbstractButton {
                id: manual
                objectName: "manualLink"
                topPadding: 8
                bottomPadding: 8
                hoverEnabled: true
                text: qsTr("操作手册")
                onClicked: bar.controller.openManual()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                background: FocusRing { shown: manual.visualFocus }
                contentItem: Row {
                    spacing: 5
                    SymbolImage {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "book"
                        color: CorvaneTheme.accent
                        font.pixelSize: 14
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: manual.text
                        textFormat: Text.PlainText
                        color: CorvaneTheme.accent
                        font.pixelSize: 13
                        font.weight: Font.Medium
                    }
                }
            }
            HeaderDivider {}
            LanguagePicker {}
            HeaderDivider {}
            AbstractButton {
                id: account
                objectName: "accountButton"
                hoverEnabled: true
                readonly property string toolTipText: qsTr("个人中心")
                PlainToolTip.text: toolTipText
                PlainToolTip.visible: hovered
                onClicked: bar.controller.openProfile()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                background: FocusRing { shown: account.visualFocus }
                contentItem: Row {
                    spacing: 10
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 36
                        height: 36
                        radius: 18
                        color: CorvaneTheme.accentSoft
                        Text {
                            anchors.centerIn: parent
                            text: bar.controller ? bar.controller.monogram : ""
                            textFormat: Text.PlainText
                            color: CorvaneTheme.accent
                            font.pixelSize: 19
                            font.weight: Font.DemiBold
                        }
                    }
                    Text {
                        objectName: "profileName"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(180, implicitWidth)
                        text: bar.profileName
                        textFormat: Text.PlainText
                        color: CorvaneTheme.text
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        maximumLineCount: 1
                        elide: Text.ElideMiddle
                        HoverHandler {
                            id: nameHover
                        }
                        PlainToolTip.text: bar.profileName
                        PlainToolTip.visible: nameHover.hovered && truncated
                    }
                }
            }
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: CorvaneTheme.border
    }
}
