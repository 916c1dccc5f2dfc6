import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The local capture test console: TikTok and Shopee side by side, Facebook on its own tab.
Rectangle {
    id: root
    objectName: "localLiveTestView"
    color: CorvaneTheme.background
    // True when shown as a page of the signed-in shell, false as the window's root.
    property bool embedded: false
    readonly property LocalLiveTestConsole testConsole: LocalLiveTestConsole {}

    // Connects only while on screen: the route host builds its pages hidden, ahead of time.
    readonly property bool onScreen: visible && Window.window !== null
    Component.onCompleted: if (onScreen) root.testConsole.appeared()
    Component.onDestruction: root.testConsole.disappeared()
    onOnScreenChanged: onScreen ? root.testConsole.appeared() : root.testConsole.disappeared()

    // A console tab: the chosen one is light with an accent underline (the plain style drew the
    // other tab dark, so the chosen one looked unchosen).
    component ConsoleTabButton: TabButton {
        id: consoleTab
        contentItem: Text {
            text: consoleTab.text
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: consoleTab.checked ? Font.DemiBold : Font.Normal
            color: consoleTab.checked ? CorvaneTheme.accent : CorvaneTheme.muted
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            implicitHeight: 36
            color: consoleTab.checked ? CorvaneTheme.surface : "transparent"
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: consoleTab.checked ? 2 : 1
                color: consoleTab.checked ? CorvaneTheme.accent : CorvaneTheme.border
            }
        }
    }

    component Panel: Rectangle {
        id: panel
        required property LocalLiveTestModel model
        objectName: "panel-" + model.platform
        readonly property bool tiktok: model.platform === "TikTok"
        readonly property bool facebook: model.platform === "Facebook"
        readonly property bool busy: model.running || model.checking
        color: CorvaneTheme.surface
        radius: 12
        border.color: Qt.rgba(0.4, 0.44, 0.49, 0.12)
        border.width: 1

        // Tight gaps: in the smallest window two whole comments still show under the rest.
        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 6

            RowLayout {
                Layout.fillWidth: true
                Label {
                    text: panel.model.platform
                    textFormat: Text.PlainText
                    font.pixelSize: 22
                    font.bold: true
                }
                Item { Layout.fillWidth: true }
                Rectangle {
                    width: 8; height: 8; radius: 4
                    color: panel.model.connected ? "#34c759" : Qt.rgba(0.5, 0.5, 0.5, 0.5)
                }
                Label {
                    objectName: "statusWord"
                    text: panel.model.connected ? qsTr("已连接") : (panel.model.running ? qsTr("连接中") : qsTr("未连接"))
                    textFormat: Text.PlainText
                }
            }

            // Facebook: a pasted link or one of the account's own lives, and the local sign-out.
            ColumnLayout {
                objectName: "facebookMode"
                Layout.fillWidth: true
                visible: panel.facebook
                spacing: 8
                // The segmented choice shows the model's mode; a click only asks for the other one.
                ChoiceGroup {
                    objectName: "facebookModePicker"
                    title: "添加方式"
                    enabled: !panel.busy
                    minItemWidth: 72
                    itemHorizontalPadding: 10
                    options: [{ label: "直播链接", value: false }, { label: "我的直播", value: true }]
                    selection: panel.model.facebookMyLive
                    onSelected: value => {
                        if (value !== panel.model.facebookMyLive) {
                            panel.model.facebookMyLive = value
                            panel.model.facebookModeChanged()
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        text: qsTr("本机记住登录，失效时重新登录。")
                        textFormat: Text.PlainText
                        color: CorvaneTheme.muted
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Button {
                        objectName: "facebook-logout"
                        text: qsTr("退出 Facebook 登录")
                        enabled: !panel.busy
                        onClicked: panel.model.logoutFacebook()
                    }
                }
            }

            ColumnLayout {
                objectName: "facebookMyLives"
                Layout.fillWidth: true
                visible: panel.facebook && panel.model.facebookMyLive
                spacing: 8
                Label {
                    text: qsTr("仅显示本人或有管理权限的公共主页正在进行的直播。")
                    textFormat: Text.PlainText
                    color: CorvaneTheme.muted
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Button {
                        objectName: "facebook-discover"
                        Accessible.name: objectName
                        text: panel.model.checking ? qsTr("取消查询") : qsTr("登录并刷新我的直播")
                        enabled: !panel.model.running
                        onClicked: panel.model.checking ? panel.model.stop() : panel.model.discoverFacebook()
                    }
                    ComboBox {
                        id: ownedPicker
                        delegate: PlainComboOption { combo: ownedPicker }
                        objectName: "facebookOwnedPicker"
                        Layout.fillWidth: true
                        enabled: !panel.busy && panel.model.facebookRooms.length > 0
                        readonly property var options: [{ id: "", label: qsTr("请选择直播") }].concat(
                            panel.model.facebookRooms.map(room => ({
                                id: room.id,
                                label: (room.managedPage ? qsTr("公共主页") : qsTr("个人账号")) + " · " + room.displayName
                            })))
                        model: options
                        textRole: "label"
                        currentIndex: Math.max(0, options.findIndex(option => option.id === panel.model.selectedFacebookID))
                        onActivated: (index) => panel.model.selectedFacebookID = options[index].id
                    }
                }
            }

            // The field on a line of its own, its buttons on a wrapping line under it: a saved
            // room's buttons never take the field's width, and no language's button is cut.
            ColumnLayout {
                Layout.fillWidth: true
                visible: panel.model.available && !(panel.facebook && panel.model.facebookMyLive)
                spacing: 6
                TextField {
                    objectName: "roomInput"
                    Layout.fillWidth: true
                    // As high as the buttons under it and the connect button.
                    implicitHeight: 32
                    text: panel.model.input
                    enabled: !panel.busy
                    placeholderText: panel.facebook ? qsTr("Facebook 直播视频链接")
                                                    : (panel.tiktok ? qsTr("主播 ID，例如 ") + "nimbrel.demo"
                                                                    : qsTr("Shopee 店铺主页 / 直播分享链接（自动识别站点）"))
                    onTextEdited: { panel.model.input = text; panel.model.inputChanged() }
                    // A Facebook link connects at once; the others are queried first.
                    onAccepted: if (!panel.busy) panel.model.perform(panel.facebook)
                }
                // The buttons as wide as their words: the style's 100-point least width wrapped
                // the line in languages whose words fit.
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Button {
                        objectName: "local-live-" + panel.model.platform.toLowerCase() + "-query"
                        Accessible.name: objectName
                        visible: !panel.facebook
                        implicitWidth: implicitContentWidth + leftPadding + rightPadding
                        implicitHeight: 32
                        text: panel.model.checking ? qsTr("取消查询") : qsTr("保存并查询状态")
                        enabled: !panel.model.running && panel.model.input !== ""
                        onClicked: panel.model.checking ? panel.model.stop() : panel.model.perform(false)
                    }
                    ComboBox {
                        objectName: "savedRooms"
                        implicitHeight: 32
                        enabled: !panel.busy && panel.model.savedRooms.length > 0
                        model: panel.model.savedRooms
                        textRole: "label"
                        displayText: qsTr("已保存 ") + panel.model.savedRooms.length
                        onActivated: (index) => panel.model.select(index)
                        delegate: ItemDelegate {
                            id: savedRoom
                            required property var modelData
                            width: ListView.view ? ListView.view.width : implicitWidth
                            text: (modelData.sitePrefix ? qsTr(modelData.sitePrefix) + " · " : "") + modelData.label
                            // A saved room's name is drawn as written.
                            contentItem: Text {
                                text: savedRoom.text
                                textFormat: Text.PlainText
                                font: savedRoom.font
                                elide: Text.ElideRight
                                verticalAlignment: Text.AlignVCenter
                            }
                        }
                    }
                    Button {
                        implicitWidth: implicitContentWidth + leftPadding + rightPadding
                        implicitHeight: 32
                        text: qsTr("移除")
                        visible: panel.model.room.name !== undefined
                        enabled: !panel.busy
                        onClicked: panel.model.forget()
                    }
                }
            }

            Rectangle {
                objectName: "roomCard"
                Layout.fillWidth: true
                visible: panel.model.room.name !== undefined
                implicitHeight: card.implicitHeight + 16
                radius: 8
                color: Qt.rgba(0.4, 0.44, 0.49, 0.06)
                ColumnLayout {
                    id: card
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 2
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            text: panel.model.room.name || ""
                            textFormat: Text.PlainText
                            font.bold: true
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                            // The streamer's or shop's own name, cut where the state needs the room.
                            property string fitRole: "free"
                        }
                        Label {
                            text: qsTr(panel.model.room.stateText || "")
                            textFormat: Text.PlainText
                            color: panel.model.room.live ? "#34c759" : CorvaneTheme.muted
                            font.bold: true
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        text: qsTr(panel.model.room.titlePrefix || "") + (panel.model.room.title || "")
                        textFormat: Text.PlainText
                        color: CorvaneTheme.muted
                        // One line: the comments below need the height more.
                        elide: Text.ElideRight
                        property string fitRole: "free"
                    }
                    Label {
                        text: qsTr(panel.model.room.sitePrefix || "") + (panel.model.room.identity || "")
                              + (panel.model.room.checkedAt ? " " + qsTr("· 查询于") + " " + panel.model.room.checkedAt : "")
                        textFormat: Text.PlainText
                        color: CorvaneTheme.muted
                        font.pixelSize: 11
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Button {
                    id: connectButton
                    objectName: "local-live-" + panel.model.platform.toLowerCase() + "-connect"
                    Accessible.name: objectName
                    text: panel.model.running ? qsTr("断开连接") : qsTr("连接弹幕")
                    enabled: !panel.model.checking && (panel.model.running || panel.model.canConnect)
                    onClicked: panel.model.running ? panel.model.stop() : panel.model.perform(true)
                    leftPadding: 14
                    rightPadding: 14
                    contentItem: Label {
                        text: connectButton.text
                        textFormat: Text.PlainText
                        color: "white"
                        font.bold: true
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        implicitHeight: 32
                        radius: 6
                        color: "#0a84ff"
                        opacity: connectButton.enabled ? 1 : 0.45
                    }
                }
                Item { Layout.fillWidth: true }
                Label {
                    objectName: "totalCount"
                    text: qsTr(panel.model.totalText)
                    textFormat: Text.PlainText
                }
                Label {
                    objectName: "subsequentCount"
                    text: qsTr(panel.model.subsequentText)
                    textFormat: Text.PlainText
                    color: CorvaneTheme.muted
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.minimumHeight: 52
                spacing: 5
                Label {
                    objectName: "statusLine"
                    Layout.fillWidth: true
                    text: qsTr(panel.model.status)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                }
                Label {
                    objectName: "activityLine"
                    Layout.fillWidth: true
                    text: panel.model.activity !== "" ? qsTr(panel.model.activity)
                                                      : (panel.tiktok ? qsTr("匿名无签名直连")
                                                                    : (panel.facebook ? qsTr("本机登录 · 本机直连") : qsTr("本地 Chromium 解析 · 原生网络轮询")))
                    textFormat: Text.PlainText
                    color: CorvaneTheme.muted
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                }
                TextEdit {
                    objectName: "errorText"
                    Layout.fillWidth: true
                    visible: panel.model.hasError
                    text: qsTr(panel.model.error)
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: CorvaneTheme.danger
                }
            }

            Rectangle { Layout.fillWidth: true; height: 1; color: CorvaneTheme.border }

            ListView {
                id: comments
                objectName: "commentList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 8
                model: panel.model.comments
                ScrollBar.vertical: ScrollBar { id: commentsBar; objectName: "commentsScrollBar" }
                // At the newest comment the list follows; scrolled up it stays on what is being
                // read and says how many came below.
                NewRowsButton {
                    objectName: "newCommentsButton"
                    parent: comments
                    view: comments
                    bar: commentsBar
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 12
                    oneText: qsTr("1 条新弹幕")
                    manyText: qsTr("{0} 条新弹幕")
                }
                Label {
                    anchors.centerIn: parent
                    visible: comments.count === 0
                    text: panel.model.running ? qsTr("等待直播间评论…") : qsTr("连接后将在这里显示评论")
                    textFormat: Text.PlainText
                    color: CorvaneTheme.muted
                }
                delegate: Rectangle {
                    required property string userName
                    required property string commentText
                    required property string userID
                    required property bool initial
                    required property string receivedAt
                    width: ListView.view.width
                    implicitHeight: row.implicitHeight + 16
                    radius: 8
                    color: CorvaneTheme.surface
                    border.color: CorvaneTheme.border
                    ColumnLayout {
                        id: row
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 5
                        RowLayout {
                            Layout.fillWidth: true
                            Label { text: userName; textFormat: Text.PlainText; font.bold: true; elide: Text.ElideRight }
                            Label {
                                visible: initial
                                text: panel.facebook ? qsTr("历史/回复") : (panel.tiktok ? qsTr("历史") : qsTr("首轮"))
                                textFormat: Text.PlainText
                                color: CorvaneTheme.muted
                                font.pixelSize: 10
                            }
                            // The viewer's ID beside the name: a comment row one line shorter
                            // leaves the list room for comments even in the smallest window.
                            Label {
                                Layout.fillWidth: true
                                text: userID
                                textFormat: Text.PlainText
                                color: CorvaneTheme.muted
                                font.pixelSize: 10
                                elide: Text.ElideRight
                                property string fitRole: "free"
                            }
                            Label { text: receivedAt; textFormat: Text.PlainText; color: CorvaneTheme.muted; font.pixelSize: 10 }
                        }
                        TextEdit {
                            Layout.fillWidth: true
                            text: commentText
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                        }
                    }
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        // As a page the shell's top bar and its margins are around it; as its own window the title bar is.
        anchors.margins: root.embedded ? 16 : 28
        anchors.topMargin: root.embedded ? 16 : 48
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "consoleProductWord"
                visible: !root.embedded
                text: "nimbrel"
                textFormat: Text.PlainText
                font.pixelSize: 26
                font.bold: true
            }
            Label {
                text: qsTr("本地弹幕测试")
                textFormat: Text.PlainText
                font.pixelSize: 22
            }
            Item { Layout.fillWidth: true }
            Label { text: DesignRules.onPlatform("{0}"); textFormat: Text.PlainText; color: CorvaneTheme.muted }
        }

        TabBar {
            objectName: "consoleTabs"
            id: tabs
            Layout.fillWidth: true
            ConsoleTabButton { objectName: "consoleTab-0"; text: "TikTok / Shopee" }
            ConsoleTabButton { objectName: "consoleTab-1"; text: "Facebook" }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex
            ColumnLayout {
                spacing: 8
                Label {
                    Layout.fillWidth: true
                    text: qsTr("TikTok 输入主播 ID；Shopee 输入店铺主页或直播分享链接，自动识别站点并保存主播。以后选择已保存主播即可查询开播状态、连接弹幕。")
                    textFormat: Text.PlainText
                    color: CorvaneTheme.muted
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 18
                    // Equal halves, whatever each panel's content asks for.
                    Panel { model: root.testConsole.tiktok; Layout.fillWidth: true; Layout.fillHeight: true; Layout.preferredWidth: 1 }
                    Panel { model: root.testConsole.shopee; Layout.fillWidth: true; Layout.fillHeight: true; Layout.preferredWidth: 1 }
                }
            }
            ColumnLayout {
                spacing: 8
                Panel { model: root.testConsole.facebook; Layout.fillWidth: true; Layout.fillHeight: true }
            }
        }

        Label {
            Layout.fillWidth: true
            text: qsTr("评论仅保留在当前窗口中，最多显示最近 500 条。此入口用于连接测试，扣数与打印等业务功能尚未接入。")
            textFormat: Text.PlainText
            color: CorvaneTheme.muted
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }
}
