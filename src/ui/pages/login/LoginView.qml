import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Nimbrel

// The sign-in page. Its rules live in LoginViewModel; this file lays out and binds.
Item {
    id: page
    objectName: "loginView"

    property AppState appState
    readonly property var metrics: model.layoutMetrics(height)

    LoginViewModel {
        id: model
        objectName: "loginModel"
        appState: page.appState
    }

    // The background runs from the top-leading to the bottom-trailing corner.
    Shape {
        objectName: "loginBackground"
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: page.width; y2: page.height
                GradientStop { position: 0.0; color: Qt.rgba(1, 248 / 255, 233 / 255, 1) }
                GradientStop { position: 0.5; color: CorvaneTheme.accentSoft }
                GradientStop { position: 1.0; color: Qt.rgba(234 / 255, 248 / 255, 246 / 255, 1) }
            }
            startX: 0; startY: 0
            PathLine { x: page.width; y: 0 }
            PathLine { x: page.width; y: page.height }
            PathLine { x: 0; y: page.height }
            PathLine { x: 0; y: 0 }
        }
    }

    // Decorations, each centred and then moved by a share of the page size.
    Rectangle {
        width: 260; height: 260; radius: 130
        color: Qt.rgba(1, 198 / 255, 90 / 255, 0.22)
        x: (page.width - width) / 2 - 0.37 * page.width
        y: (page.height - height) / 2 - 0.34 * page.height
    }
    Rectangle {
        width: 340; height: 340; radius: 170
        color: Qt.rgba(103 / 255, 213 / 255, 204 / 255, 0.16)
        x: (page.width - width) / 2 + 0.38 * page.width
        y: (page.height - height) / 2 + 0.32 * page.height
    }
    Rectangle {
        width: 122; height: 76; radius: 18; rotation: -12
        color: "transparent"
        border.width: 2
        border.color: CorvaneTheme.accentShadow
        x: (page.width - width) / 2 - 0.34 * page.width
        y: (page.height - height) / 2 + 0.28 * page.height
    }
    Rectangle {
        width: 76; height: 12; radius: 6; rotation: -18
        color: Qt.rgba(51 / 255, 191 / 255, 240 / 255, 0.40)
        x: (page.width - width) / 2 + 0.34 * page.width
        y: (page.height - height) / 2 - 0.29 * page.height
    }
    Rectangle {
        width: 28; height: 28; radius: 7; rotation: 20
        color: Qt.rgba(1, 213 / 255, 31 / 255, 0.72)
        x: (page.width - width) / 2 + 0.25 * page.width
        y: (page.height - height) / 2 + 0.33 * page.height
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(page.height, stack.implicitHeight + page.metrics.topInset + page.metrics.bottomInset)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: stack
            spacing: page.metrics.spacing
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(page.metrics.topInset,
                        (scroller.contentHeight - implicitHeight - page.metrics.topInset - page.metrics.bottomInset) / 2
                        + page.metrics.topInset)

            Item {
                objectName: "brandWordmark"
                width: 240; height: 154
                anchors.horizontalCenter: parent.horizontalCenter
                Accessible.name: qsTr("nimbrel NB 标志")
                Image {
                    anchors.fill: parent
                    visible: App.logoUrl.toString() !== ""
                    source: App.logoUrl
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    mipmap: true
                }
                Label {
                    anchors.centerIn: parent
                    visible: App.logoUrl.toString() === ""
                    text: "nimbrel NB"
                    textFormat: Text.PlainText
                    font.pixelSize: 42
                    font.weight: Font.Black
                    color: CorvaneTheme.text
                }
            }

            Item {
                width: card.width
                height: card.height
                // A soft warm shadow under the card.
                SoftShadow {
                    anchors.fill: parent
                    offsetY: 15
                    cornerRadius: card.radius
                    color: Qt.rgba(168 / 255, 93 / 255, 22 / 255, 0.12)
                }
            Rectangle {
                id: card
                objectName: "loginCard"
                width: 430
                height: cardColumn.implicitHeight + 76
                radius: 24
                color: CorvaneTheme.surface
                border.width: 1
                border.color: Qt.rgba(1, 201 / 255, 143 / 255, 0.72)

                Column {
                    id: cardColumn
                    x: 40; y: 38
                    width: 350

                    Label {
                        objectName: "accountLabel"
                        text: qsTr("账号")
                        textFormat: Text.PlainText
                        font.pixelSize: 13; font.weight: Font.DemiBold
                        color: CorvaneTheme.text
                        bottomPadding: 8
                    }
                    LoginTextField {
                        objectName: "accountField"
                        placeholderText: qsTr("请输入账号")
                        text: model.username
                        enabled: !model.isLoading
                        onTextEdited: model.username = text
                        onAccepted: model.submit()
                    }
                    Label {
                        objectName: "passwordLabel"
                        text: qsTr("密码")
                        textFormat: Text.PlainText
                        font.pixelSize: 13; font.weight: Font.DemiBold
                        color: CorvaneTheme.text
                        topPadding: 20; bottomPadding: 8
                    }
                    LoginTextField {
                        objectName: "passwordField"
                        placeholderText: qsTr("请输入密码")
                        echoMode: TextInput.Password
                        text: model.password
                        enabled: !model.isLoading
                        onTextEdited: model.password = text
                        onAccepted: model.submit()
                    }
                    Item { width: 1; height: 14 }
                    CheckBox {
                        objectName: "rememberBox"
                        text: qsTr("记住密码")
                        font.pixelSize: 12
                        padding: 0
                        checked: model.rememberPassword
                        enabled: !model.isLoading
                        onToggled: model.rememberPassword = checked
                    }
                    Item { width: 1; height: 22 }
                    Row {
                        objectName: "agreementRow"
                        spacing: 8
                        enabled: !model.isLoading
                        CheckBox {
                            id: agreeBox
                            objectName: "agreementBox"
                            padding: 0
                            checked: model.agreed
                            onToggled: model.agreed = checked
                            Accessible.name: qsTr("我已阅读并同意")
                        }
                        LocalizedFlowLayout {
                            spacing: 3
                            rowSpacing: 5
                            availableWidth: 350 - agreeBox.width - 8
                            Label {
                                objectName: "agreementText"
                                text: qsTr("我已阅读并同意")
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: CorvaneTheme.muted
                            }
                            LegalLink { text: qsTr("《用户协议》"); target: model.userAgreementUrl; linkEnabled: model.legalLinksEnabled; onActivated: model.openLink(target) }
                            Label { text: qsTr("和"); textFormat: Text.PlainText; font.pixelSize: 12; color: CorvaneTheme.muted }
                            LegalLink { text: qsTr("《隐私协议》"); target: model.privacyUrl; linkEnabled: model.legalLinksEnabled; onActivated: model.openLink(target) }
                        }
                    }
                    Item { width: 1; height: 28 }
                    Button {
                        id: signInButton
                        objectName: "signInButton"
                        width: 350
                        height: 46
                        enabled: !model.isLoading
                        onClicked: model.submit()
                        scale: pressed ? 0.988 : 1
                        Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.OutCubic } }
                        background: Rectangle {
                            radius: 11
                            opacity: signInButton.enabled ? 1 : 0.58
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0; color: CorvaneTheme.accent }
                                GradientStop { position: 1; color: Qt.rgba(1, 176 / 255, 0, 1) }
                            }
                        }
                        FocusRing {
                            shown: signInButton.visualFocus
                            cornerRadius: 11
                            beside: CorvaneTheme.accent
                        }
                        contentItem: Row {
                            spacing: 8
                            Item { width: (signInButton.availableWidth - buttonLabel.width - (spinner.visible ? spinner.width + 8 : 0)) / 2; height: 1 }
                            BusyIndicator {
                                id: spinner
                                visible: model.isLoading
                                running: model.isLoading
                                width: 18; height: 18
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Label {
                                id: buttonLabel
                                objectName: "signInLabel"
                                anchors.verticalCenter: parent.verticalCenter
                                text: model.isLoading ? qsTr("登录中...") : qsTr("登录")
                                textFormat: Text.PlainText
                                color: "white"
                                font.pixelSize: 14; font.weight: Font.DemiBold
                            }
                        }
                    }
                }
            }
            }
        }
    }

    Column {
        objectName: "legalFooter"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 18
        spacing: 6
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: App.productName
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: CorvaneTheme.muted
        }
        LocalizedFlowLayout {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 9
            rowSpacing: 6
            LegalLink { text: qsTr("《用户协议》"); target: model.userAgreementUrl; linkEnabled: model.legalLinksEnabled; onActivated: model.openLink(target) }
            Label { text: "·"; textFormat: Text.PlainText; font.pixelSize: 12; color: CorvaneTheme.muted; opacity: 0.65 }
            LegalLink { text: qsTr("《隐私协议》"); target: model.privacyUrl; linkEnabled: model.legalLinksEnabled; onActivated: model.openLink(target) }
        }
    }

    LanguagePicker {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 16
        anchors.rightMargin: 24
    }
}
