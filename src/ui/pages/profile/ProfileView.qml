import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The account centre: the tab bar over the account overview or the about tab. The view model
// decides; the view lays out and binds. Names, numbers and release notes come from the service and
// are shown as plain text.
Item {
    id: page
    objectName: "profilePage"

    property AppState appState
    property NavigationState navigationState
    property PageActivationState activation
    // The application's one updater; tests hand in their own.
    property QtObject updateService: AppUpdateService
    readonly property ProfileViewModel viewModel: ProfileViewModel {
        appState: page.appState
        pageActivation: page.activation
        updateService: page.updateService
    }
    readonly property var release: updateService ? updateService.availableRelease : null

    // A catalog template with its values; a value is never read as a pattern.
    function filled(template, values) {
        return template.replace(/\{(\d)\}/g, (match, index) => values[Number(index)])
    }

    component Card: Item {
        id: card
        property string title
        default property alias content: column.data
        property real padding: 18
        implicitHeight: column.implicitHeight + padding * 2
        AppCard { anchors.fill: parent; cornerRadius: 12 }
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: card.padding
            spacing: 14
            SectionHeading {
                Layout.fillWidth: true
                text: card.title
            }
        }
    }

    component InfoRow: RowLayout {
        id: infoRow
        property string title
        property string value
        // The card gives every row the width of its longest title, so that the values line up.
        property real labelWidth: 110
        readonly property real labelImplicitWidth: label.implicitWidth
        Layout.fillWidth: true
        Layout.minimumHeight: 24
        spacing: 16
        Text {
            id: label
            Layout.preferredWidth: infoRow.labelWidth
            Layout.maximumWidth: Math.max(110, infoRow.width * 0.45)
            text: qsTr(parent.title)
            textFormat: Text.PlainText
            color: CorvaneTheme.muted
            font.pixelSize: 12
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        TextEdit {
            Layout.fillWidth: true
            text: parent.value
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.NoWrap
            clip: true
            color: CorvaneTheme.text
            font.pixelSize: 13
            font.weight: Font.Medium
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: CorvaneTheme.pagePadding
        spacing: 16

        // The tab bar.
        Rectangle {
            objectName: "profileTabBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 42
            radius: 8
            color: Qt.rgba(238 / 255, 239 / 255, 242 / 255, 1)
            border.width: 0.7
            border.color: CorvaneTheme.faded(CorvaneTheme.border, 0.55)
            enabled: !page.viewModel.isRefreshing
            RowLayout {
                anchors.fill: parent
                anchors.margins: 3
                spacing: 2
                Repeater {
                    model: page.viewModel.tabs
                    SegmentedChoiceButtonStyle {
                        required property var modelData
                        objectName: "profileTab-" + modelData.key
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        text: qsTr(modelData.label)
                        active: page.viewModel.activeTab === modelData.key
                        minItemWidth: 0
                        labelPadding: 12
                        fontSize: 14
                        itemHeight: 36
                        onClicked: page.viewModel.activeTab = modelData.key
                    }
                }
            }
        }

        // The overview.
        ScrollView {
            objectName: "profileOverview"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: page.viewModel.activeTab !== "about"
            contentWidth: availableWidth - 14
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            ColumnLayout {
                width: parent.width
                spacing: 16

                // The summary card: wide, the button beside the identity; narrow, below it.
                Item {
                    id: summary
                    objectName: "profileSummaryCard"
                    Layout.fillWidth: true
                    readonly property bool wide: identity.implicitWidth + 20 + refreshButton.implicitWidth + 18 * 2 + 40 <= width
                    implicitHeight: summaryLayout.implicitHeight + 40
                    AppCard { anchors.fill: parent; cornerRadius: 12 }
                    GridLayout {
                        id: summaryLayout
                        anchors.fill: parent
                        anchors.margins: 20
                        columns: summary.wide ? 3 : 1
                        columnSpacing: 18
                        rowSpacing: 18

                        RowLayout {
                            id: identity
                            Layout.fillWidth: !summary.wide
                            Layout.maximumWidth: summaryLayout.width - (summary.wide ? refreshButton.implicitWidth + 56 : 0)
                            spacing: 14
                            Item {
                                objectName: "profileAvatar"
                                Layout.preferredWidth: 52
                                Layout.preferredHeight: 52
                                Rectangle {
                                    anchors.fill: parent
                                    radius: width / 2
                                    color: CorvaneTheme.accentSoft
                                }
                                Text {
                                    anchors.centerIn: parent
                                    text: page.viewModel.avatarInitial
                                    textFormat: Text.PlainText
                                    color: CorvaneTheme.accent
                                    font.pixelSize: 22
                                    font.bold: true
                                }
                                // The server's picture over the initial, decoded at the shown size;
                                // while it loads or when it fails the initial shows through.
                                Image {
                                    id: avatarImage
                                    objectName: "profileAvatarImage"
                                    anchors.fill: parent
                                    source: page.viewModel.avatarSource
                                    sourceSize: Qt.size(52 * Screen.devicePixelRatio, 52 * Screen.devicePixelRatio)
                                    fillMode: Image.PreserveAspectCrop
                                    asynchronous: true
                                    cache: false
                                    visible: status === Image.Ready
                                }
                                // Cuts the picture to the circle: a ring in the card's colour wide
                                // enough to cover the square's corners.
                                Rectangle {
                                    visible: avatarImage.visible
                                    anchors.centerIn: parent
                                    width: parent.width + 24
                                    height: width
                                    radius: width / 2
                                    color: "transparent"
                                    border.width: 12
                                    border.color: CorvaneTheme.surface
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 5
                                Text {
                                    objectName: "profileDisplayName"
                                    Layout.fillWidth: true
                                    text: page.viewModel.displayName
                                    textFormat: Text.PlainText
                                    color: CorvaneTheme.text
                                    font.pixelSize: 19
                                    font.weight: Font.DemiBold
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: page.filled(qsTr("账号 {0}"), [page.viewModel.accountName])
                                    textFormat: Text.PlainText
                                    color: CorvaneTheme.muted
                                    font.pixelSize: 12
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                }
                            }
                        }
                        Item {
                            visible: summary.wide
                            Layout.fillWidth: true
                            Layout.minimumWidth: 20
                        }
                        Rectangle {
                            visible: !summary.wide
                            Layout.fillWidth: true
                            Layout.preferredHeight: 1
                            color: CorvaneTheme.border
                        }
                        AccentOutlineButtonStyle {
                            id: refreshButton
                            objectName: "profileRefreshButton"
                            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                            text: page.viewModel.isRefreshing ? qsTr("刷新中…") : qsTr("刷新账号信息")
                            enabled: !page.viewModel.isRefreshing
                            onClicked: page.viewModel.startRefresh()
                        }
                    }
                }

                Card {
                    id: basicInfoCard
                    objectName: "profileBasicInfoCard"
                    Layout.fillWidth: true
                    Layout.minimumHeight: 160
                    title: qsTr("基本资料")
                    // Whole pixels: a layout rounds a fraction down and the title would be elided.
                    property real labelWidth: Math.ceil(Math.max(110, nameRow.labelImplicitWidth,
                                                                 accountRow.labelImplicitWidth, phoneRow.labelImplicitWidth))
                    InfoRow { id: nameRow; title: "昵称"; value: page.viewModel.displayName; labelWidth: basicInfoCard.labelWidth }
                    Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: CorvaneTheme.border }
                    InfoRow { id: accountRow; title: "账号"; value: page.viewModel.accountName; labelWidth: basicInfoCard.labelWidth }
                    Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: CorvaneTheme.border }
                    InfoRow { id: phoneRow; title: "绑定手机号"; value: page.viewModel.boundPhone; labelWidth: basicInfoCard.labelWidth }
                }
            }
        }

        // The about tab: two cards that scroll, the legal links below them.
        ColumnLayout {
            objectName: "profileAbout"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: page.viewModel.activeTab === "about"
            spacing: 0

            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth - 14
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn

                ColumnLayout {
                    width: parent.width
                    spacing: 16

                    Card {
                        objectName: "profileAppInfoCard"
                        Layout.fillWidth: true
                        title: qsTr("应用信息")
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 14
                            Item {
                                Layout.preferredWidth: 52
                                Layout.preferredHeight: 52
                                Accessible.name: qsTr("nimbrel应用图标")
                                Image {
                                    anchors.fill: parent
                                    visible: App.logoUrl.toString() !== ""
                                    source: App.logoUrl
                                    sourceSize: Qt.size(52 * Screen.devicePixelRatio, 52 * Screen.devicePixelRatio)
                                    fillMode: Image.PreserveAspectFit
                                    smooth: true
                                }
                                Rectangle {
                                    anchors.fill: parent
                                    visible: App.logoUrl.toString() === ""
                                    radius: 12
                                    color: CorvaneTheme.accent
                                    SymbolImage {
                                        anchors.centerIn: parent
                                        name: "shippingbox.fill"
                                        color: "white"
                                        font.pixelSize: 20
                                        font.bold: true
                                    }
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 4
                                Text {
                                    text: App.productName
                                    textFormat: Text.PlainText
                                    color: CorvaneTheme.text
                                    font.pixelSize: 17
                                    font.weight: Font.DemiBold
                                }
                                Text {
                                    objectName: "profileVersion"
                                    Layout.fillWidth: true
                                    text: page.filled(qsTr("版本 {0}"), [qsTr(page.viewModel.appVersion)])
                                    textFormat: Text.PlainText
                                    color: CorvaneTheme.muted
                                    font.pixelSize: 12
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                    }

                    Card {
                        objectName: "profileUpdateCard"
                        Layout.fillWidth: true
                        title: qsTr("软件更新")
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 14
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 5
                                Text {
                                    objectName: "profileUpdateStatus"
                                    Layout.fillWidth: true
                                    text: page.updateService ? qsTr(page.updateService.statusText) : ""
                                    textFormat: Text.PlainText
                                    color: CorvaneTheme.text
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    wrapMode: Text.Wrap
                                }
                                Text {
                                    objectName: "profileReleaseLine"
                                    Layout.fillWidth: true
                                    visible: !!page.release
                                    text: page.release ? page.filled(qsTr("最新版本 {0}（构建 {1}）"),
                                                                     [page.release.version, page.release.build]) : ""
                                    textFormat: Text.PlainText
                                    color: CorvaneTheme.accent
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    wrapMode: Text.Wrap
                                }
                            }
                            BusyIndicator {
                                objectName: "profileUpdateProgress"
                                visible: !!page.updateService && page.updateService.operationInFlight
                                running: visible
                                Layout.preferredWidth: 20
                                Layout.preferredHeight: 20
                            }
                            AppConfirmationPrimaryButtonStyle {
                                objectName: "profileUpdateButton"
                                Layout.maximumWidth: 200
                                text: page.updateService ? qsTr(page.updateService.actionTitle) : ""
                                enabled: !!page.updateService && !page.updateService.operationInFlight
                                         && page.updateService.isInstalled
                                onClicked: page.viewModel.startUpdateAction()
                            }
                        }
                        Rectangle {
                            visible: notes.visible
                            Layout.fillWidth: true
                            Layout.preferredHeight: 1
                            color: CorvaneTheme.border
                        }
                        ColumnLayout {
                            id: notes
                            objectName: "profileReleaseNotes"
                            Layout.fillWidth: true
                            visible: !!page.release && page.updateService.hasReleaseNotes
                            spacing: 6
                            Text {
                                text: qsTr("更新说明")
                                textFormat: Text.PlainText
                                color: CorvaneTheme.text
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                            }
                            Text {
                                Layout.fillWidth: true
                                text: page.release ? page.release.releaseNotes : ""
                                textFormat: Text.PlainText
                                color: CorvaneTheme.muted
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                            }
                        }
                        Rectangle {
                            visible: snoozeButton.visible
                            Layout.fillWidth: true
                            Layout.preferredHeight: 1
                            color: CorvaneTheme.border
                        }
                        AccentOutlineButtonStyle {
                            id: snoozeButton
                            objectName: "profileSnoozeButton"
                            visible: !!page.updateService && page.updateService.canSnooze
                            enabled: !!page.updateService && !page.updateService.operationInFlight
                            Layout.maximumWidth: parent.width
                            text: qsTr("12 小时后提醒")
                            onClicked: page.viewModel.snooze()
                        }
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 14
                Layout.bottomMargin: 4
                spacing: 5
                Item {
                    Layout.fillWidth: true
                    implicitHeight: links.implicitHeight
                    Row {
                        id: links
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 28
                        InlineTextButtonStyle {
                            objectName: "profileServiceLink"
                            text: qsTr("《服务协议》")
                            enabled: page.viewModel.legalLinksEnabled
                            onClicked: page.viewModel.openServiceAgreement()
                        }
                        InlineTextButtonStyle {
                            objectName: "profilePrivacyLink"
                            text: qsTr("《隐私政策》")
                            enabled: page.viewModel.legalLinksEnabled
                            onClicked: page.viewModel.openPrivacyPolicy()
                        }
                    }
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    // Read again on each drawing, so a new year shows after the turn.
                    text: page.visible ? page.viewModel.smallPrint() : ""
                    textFormat: Text.PlainText
                    color: CorvaneTheme.muted
                    font.pixelSize: 11
                }
            }
        }
    }
}
