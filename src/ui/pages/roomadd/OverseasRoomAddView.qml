import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The room adding sheet: the platform, for Facebook the way of adding, the input panel, the
// error line and the footer. The view model decides; room data is shown as plain text.
Item {
    id: sheet
    objectName: "overseasRoomAddSheet"

    property AppState appState
    // Told when the sheet is made, so the presenter can attach its save and cancel handlers.
    signal created(OverseasRoomAddViewModel sheetModel)
    readonly property OverseasRoomAddViewModel viewModel: OverseasRoomAddViewModel {
        appState: sheet.appState
    }
    Component.onCompleted: sheet.created(viewModel)
    // What a stray click beside the sheet must not throw away: typed text, a lookup under way or
    // its answer.
    readonly property bool holdsWork: viewModel.busy || viewModel.querying || viewModel.hasQueried
                                      || viewModel.input.trim() !== "" || viewModel.selectedOwnedID !== ""

    implicitWidth: 720
    implicitHeight: column.implicitHeight + 52

    component SectionTitle: Text {
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: Font.Medium
        color: CorvaneTheme.muted
        Layout.fillWidth: true
        elide: Text.ElideRight
    }

    component SelectionMark: SymbolImage {
        property bool selected: false
        name: selected ? "checkmark.circle.fill" : "circle"
        color: selected ? CorvaneTheme.accent : CorvaneTheme.border
        font.pixelSize: 16
    }

    // A choice of the sheet: Tab reaches it (a click leaves the keyboard where it was), Space or
    // Return presses it, and the ring shows where the keyboard is.
    component KeyChoice: AbstractButton {
        id: choice
        property real ringRadius: 10
        focusPolicy: Qt.TabFocus
        // The style presses on Space only.
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        FocusRing {
            shown: choice.visualFocus
            cornerRadius: choice.ringRadius
        }
    }

    component PlatformCard: KeyChoice {
        id: card
        property string key
        property string subtitle
        readonly property bool selected: sheet.viewModel.platform === key
        // Read again whenever the card is built or the bundle changes; no cache.
        readonly property url logo: {
            sheet.viewModel.logoBundle;
            return sheet.viewModel.platformLogo(key);
        }
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        implicitHeight: cardColumn.implicitHeight + 28
        Accessible.name: key === "facebook" ? "Facebook" : (key === "tiktok" ? "TikTok" : "Shopee")
        Accessible.description: selected ? qsTr("已选择") : qsTr("未选择")
        onClicked: sheet.viewModel.choosePlatform(key)
        ringRadius: 11
        background: Rectangle {
            radius: 11
            color: card.selected ? CorvaneTheme.faded(CorvaneTheme.accent, 0.045) : CorvaneTheme.surface
            border.width: card.selected ? 1.5 : 1
            border.color: card.selected ? CorvaneTheme.accent : CorvaneTheme.border
        }
        contentItem: Item {}
        ColumnLayout {
            id: cardColumn
            anchors.fill: parent
            anchors.margins: 14
            spacing: 9
            RowLayout {
                Layout.fillWidth: true
                Item {
                    Layout.preferredWidth: 124
                    Layout.preferredHeight: 34
                    Text {
                        visible: card.key === "facebook"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Facebook"
                        textFormat: Text.PlainText
                        font.pixelSize: 21
                        font.bold: true
                        color: Qt.rgba(24 / 255, 119 / 255, 242 / 255, 1)
                    }
                    Image {
                        objectName: "platformMark-" + card.key
                        visible: card.key !== "facebook" && status === Image.Ready
                        anchors.fill: parent
                        source: card.key !== "facebook" ? card.logo : ""
                        sourceSize: Qt.size(248, 68)
                        fillMode: Image.PreserveAspectFit
                        horizontalAlignment: Image.AlignLeft
                    }
                }
                Item { Layout.fillWidth: true; Layout.minimumWidth: 2 }
                SelectionMark { selected: card.selected }
            }
            Text {
                Layout.fillWidth: true
                text: qsTr(card.subtitle)
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: CorvaneTheme.muted
                wrapMode: Text.Wrap
            }
        }
    }

    component ModeCard: KeyChoice {
        id: mode
        property string value
        property string title
        property string detail
        property string symbol
        readonly property bool selected: sheet.viewModel.facebookMode === value
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        implicitHeight: Math.max(68, modeRow.implicitHeight + 28)
        Accessible.name: qsTr(title)
        Accessible.description: selected ? qsTr("已选择") : qsTr("未选择")
        onClicked: sheet.viewModel.chooseMode(value)
        background: Rectangle {
            radius: 10
            color: mode.selected ? CorvaneTheme.faded(CorvaneTheme.accent, 0.045) : CorvaneTheme.surface
            border.width: mode.selected ? 1.5 : 1
            border.color: mode.selected ? CorvaneTheme.accent : CorvaneTheme.border
        }
        contentItem: Item {}
        RowLayout {
            id: modeRow
            anchors.fill: parent
            anchors.margins: 14
            spacing: 12
            SymbolImage {
                Layout.preferredWidth: 24
                name: mode.symbol
                font.pixelSize: 19
                color: mode.selected ? CorvaneTheme.accent : CorvaneTheme.muted
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 5
                Text {
                    Layout.fillWidth: true
                    text: qsTr(mode.title)
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: CorvaneTheme.text
                    elide: Text.ElideRight
                }
                Text {
                    Layout.fillWidth: true
                    text: qsTr(mode.detail)
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: CorvaneTheme.muted
                    wrapMode: Text.Wrap
                }
            }
            SelectionMark { selected: mode.selected }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 18
        color: CorvaneTheme.surface
    }

    ColumnLayout {
        id: column
        x: 26
        y: 26
        width: sheet.width - 52
        height: sheet.height - 52
        spacing: 20

        Text {
            objectName: "roomAddTitle"
            Layout.fillWidth: true
            text: qsTr("添加直播间")
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.bold: true
            color: CorvaneTheme.text
        }

        // The title and the buttons stay in view; the middle scrolls when the window is short.
        ModalScrollArea {
            objectName: "roomAddMiddle"
            spacing: 20

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 10
                enabled: !sheet.viewModel.busy
                SectionTitle { text: qsTr("选择直播平台") }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    PlatformCard { objectName: "platformCard-tiktok"; key: "tiktok"; subtitle: "主播 ID · 主页链接" }
                    PlatformCard { objectName: "platformCard-shopee"; key: "shopee"; subtitle: "店铺主页 · 直播分享链接" }
                    PlatformCard { objectName: "platformCard-facebook"; key: "facebook"; subtitle: "直播链接 · 我的直播" }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: sheet.viewModel.platform === "facebook"
                spacing: 10
                enabled: !sheet.viewModel.busy
                SectionTitle { text: qsTr("添加方式") }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    ModeCard { objectName: "modeCard-link"; value: "link"; title: "直播链接"; detail: "Facebook 直播视频链接"; symbol: "link" }
                    ModeCard { objectName: "modeCard-mine"; value: "mine"; title: "我的直播"; detail: "个人账号 · 公共主页"; symbol: "person.crop.rectangle.stack" }
                }
            }

            // The link panel.
            Rectangle {
                objectName: "linkPanel"
                visible: !sheet.viewModel.myLiveMode
                Layout.fillWidth: true
                implicitHeight: linkColumn.implicitHeight + 36
                radius: 12
                color: CorvaneTheme.background
                ColumnLayout {
                    id: linkColumn
                    x: 18
                    y: 18
                    width: parent.width - 36
                    spacing: 12
                    Text {
                        Layout.fillWidth: true
                        text: qsTr(sheet.viewModel.linkTitle)
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: CorvaneTheme.text
                        elide: Text.ElideRight
                    }
                    TextField {
                        id: linkField
                        objectName: "linkField"
                        Layout.fillWidth: true
                        enabled: !sheet.viewModel.busy
                        text: sheet.viewModel.input
                        placeholderText: qsTr(sheet.viewModel.linkPlaceholder)
                        placeholderTextColor: CorvaneTheme.muted
                        font.pixelSize: 14
                        color: CorvaneTheme.text
                        leftPadding: 14
                        rightPadding: 14
                        topPadding: 13
                        bottomPadding: 13
                        onTextEdited: sheet.viewModel.input = text
                        onAccepted: sheet.viewModel.add()
                        background: Rectangle {
                            radius: 9
                            color: CorvaneTheme.surface
                            border.width: 1
                            border.color: CorvaneTheme.border
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr(sheet.viewModel.linkHint)
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: CorvaneTheme.muted
                        wrapMode: Text.Wrap
                    }
                }
            }

            // The my-live panel.
            Rectangle {
                objectName: "myLivePanel"
                visible: sheet.viewModel.myLiveMode
                Layout.fillWidth: true
                implicitHeight: liveColumn.implicitHeight + 36
                radius: 12
                color: CorvaneTheme.background
                ColumnLayout {
                    id: liveColumn
                    x: 18
                    y: 18
                    width: parent.width - 36
                    spacing: 14
                    RowLayout {
                        objectName: "myLiveEmpty"
                        visible: sheet.viewModel.ownedRooms.length === 0
                        Layout.fillWidth: true
                        spacing: 14
                        Rectangle {
                            Layout.alignment: Qt.AlignTop
                            Layout.preferredWidth: 48
                            Layout.preferredHeight: 48
                            radius: 12
                            color: CorvaneTheme.accentSoft
                            SymbolImage {
                                anchors.centerIn: parent
                                name: sheet.viewModel.emptyIcon
                                font.pixelSize: 22
                                color: CorvaneTheme.accent
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            spacing: 7
                            Text {
                                objectName: "myLiveEmptyTitle"
                                Layout.fillWidth: true
                                text: qsTr(sheet.viewModel.emptyTitle)
                                textFormat: Text.PlainText
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: CorvaneTheme.text
                                wrapMode: Text.Wrap
                            }
                            Text {
                                Layout.fillWidth: true
                                text: qsTr(sheet.viewModel.emptySubtitle)
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: CorvaneTheme.muted
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                    Text {
                        visible: sheet.viewModel.ownedRooms.length > 0
                        Layout.fillWidth: true
                        text: qsTr("选择直播间")
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: CorvaneTheme.text
                    }
                    ListView {
                        id: roomList
                        objectName: "ownedRoomList"
                        visible: sheet.viewModel.ownedRooms.length > 0
                        Layout.fillWidth: true
                        Layout.preferredHeight: sheet.viewModel.roomListHeight + topMargin + bottomMargin
                        clip: true
                        // Room inside the clip for a row's ring, the rows' own height unchanged.
                        leftMargin: 3
                        rightMargin: 3
                        topMargin: 3
                        bottomMargin: 3
                        spacing: 8
                        boundsBehavior: contentHeight > height ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
                        model: sheet.viewModel.ownedRooms
                        ScrollBar.vertical: ScrollBar { policy: roomList.contentHeight > roomList.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
                        delegate: KeyChoice {
                            id: row
                            required property var modelData
                            width: roomList.width - 6 - (roomList.contentHeight > roomList.height ? 12 : 0)
                            height: 70
                            enabled: !sheet.viewModel.busy
                            Accessible.name: modelData.displayName
                            Accessible.description: modelData.selected ? qsTr("已选择") : qsTr("未选择")
                            onClicked: sheet.viewModel.chooseOwnedRoom(modelData.id)
                            ringRadius: 9
                            background: Rectangle {
                                radius: 9
                                color: CorvaneTheme.surface
                                border.width: 1
                                border.color: row.modelData.selected ? CorvaneTheme.accent : CorvaneTheme.border
                            }
                            contentItem: Item {}
                            RowLayout {
                                anchors.fill: parent
                                anchors.margins: 12
                                spacing: 12
                                SymbolImage {
                                    name: row.modelData.isPage ? "flag" : "person.crop.circle"
                                    font.pixelSize: 20
                                    color: CorvaneTheme.muted
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 4
                                    RowLayout {
                                        id: ownerRow
                                        Layout.fillWidth: true
                                        spacing: 8
                                        Text {
                                            // As wide as the name, leaving the badge its own width.
                                            Layout.preferredWidth: Math.min(implicitWidth, ownerRow.width - badge.implicitWidth - 8)
                                            text: row.modelData.owner
                                            textFormat: Text.PlainText
                                            font.pixelSize: 13
                                            font.weight: Font.DemiBold
                                            color: CorvaneTheme.text
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                        }
                                        Text {
                                            id: badge
                                            text: qsTr(row.modelData.badge)
                                            textFormat: Text.PlainText
                                            font.pixelSize: 10
                                            color: CorvaneTheme.muted
                                        }
                                        Item { Layout.fillWidth: true }
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: row.modelData.line
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        color: CorvaneTheme.muted
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                    }
                                }
                                SelectionMark { selected: row.modelData.selected }
                            }
                        }
                    }
                    Text {
                        visible: sheet.viewModel.discoveryMessage !== ""
                        Layout.fillWidth: true
                        text: qsTr(sheet.viewModel.discoveryMessage)
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: CorvaneTheme.muted
                        wrapMode: Text.Wrap
                    }
                    RowLayout {
                        objectName: "lockNote"
                        visible: sheet.viewModel.showsLockNote
                        Layout.fillWidth: true
                        spacing: 5
                        SymbolImage { name: "lock.shield"; font.pixelSize: 11; color: CorvaneTheme.muted }
                        Text {
                            Layout.fillWidth: true
                            text: qsTr("本机记住登录，失效后再提示。")
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: CorvaneTheme.muted
                            elide: Text.ElideRight
                        }
                    }
                }
            }

            // The error line: the reason as the service or the receiver wrote it, selectable.
            RowLayout {
                objectName: "errorLine"
                visible: sheet.viewModel.error !== ""
                Layout.fillWidth: true
                spacing: 6
                SymbolImage {
                    Layout.alignment: Qt.AlignTop
                    name: "exclamationmark.circle.fill"
                    font.pixelSize: 13
                    color: CorvaneTheme.danger
                }
                TextEdit {
                    objectName: "errorText"
                    Layout.fillWidth: true
                    text: qsTr(sheet.viewModel.error)
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 12
                    color: CorvaneTheme.danger
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 16
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: CorvaneTheme.border
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                KeyChoice {
                    objectName: "requeryButton"
                    visible: sheet.viewModel.showsRequery
                    enabled: !sheet.viewModel.busy
                    onClicked: sheet.viewModel.discover()
                    implicitHeight: 40
                    implicitWidth: requeryRow.implicitWidth
                    contentItem: Item {}
                    RowLayout {
                        id: requeryRow
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 5
                        SymbolImage { name: "arrow.clockwise"; font.pixelSize: 13; color: CorvaneTheme.muted }
                        Text {
                            text: qsTr("重新查询")
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: CorvaneTheme.muted
                        }
                    }
                }
                Item { Layout.fillWidth: true }
                AccentOutlineButtonStyle {
                    objectName: "cancelButton"
                    text: qsTr("取消")
                    implicitHeight: 40
                    onClicked: sheet.viewModel.cancel()
                }
                AppConfirmationPrimaryButtonStyle {
                    id: primary
                    objectName: "OverseasRoomPrimaryAction"
                    Accessible.name: qsTr(sheet.viewModel.primaryTitle)
                    text: qsTr(sheet.viewModel.primaryTitle)
                    enabled: !sheet.viewModel.primaryDisabled
                    implicitHeight: 40
                    implicitWidth: Math.max(112, Math.ceil(primaryMetrics.advanceWidth) + 1 + leftPadding + rightPadding
                                            + (sheet.viewModel.busy ? 22 : 0))
                    leftPadding: sheet.viewModel.busy ? 38 : 16
                    rightPadding: 16
                    onClicked: sheet.viewModel.primaryAction()
                    TextMetrics {
                        id: primaryMetrics
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        text: primary.text
                    }
                    BusyIndicator {
                        visible: sheet.viewModel.busy
                        running: visible
                        width: 16
                        height: 16
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        palette.dark: "white"
                    }
                }
            }
        }
    }

    // Escape is the cancel button; a question shown above the sheet keeps it.
    Shortcut {
        sequence: StandardKey.Cancel
        enabled: sheet.visible && !ModalLayer.beneath
        onActivated: sheet.viewModel.cancel()
    }
    // Return runs the primary action while the primary button is enabled.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.visible && !sheet.viewModel.primaryDisabled && !linkField.activeFocus
        onActivated: sheet.viewModel.primaryAction()
    }
}
