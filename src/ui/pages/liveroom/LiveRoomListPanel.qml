import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The sidebar of the live room page: the rooms of one platform, their search, and adding a room.
ColumnLayout {
    id: panel
    property LiveRoomViewModel viewModel
    signal settingsRequested(int index)

    spacing: 14

    // The heading and the count beside it, placed by bindings: a row layout nested here kept the
    // heading at the width of the language the page was built in when the language changed while
    // the page, built in advance, was not yet shown ("Live …").
    Item {
        objectName: "roomListHeader"
        Layout.fillWidth: true
        implicitHeight: Math.max(heading.implicitHeight, roomCount.implicitHeight)
        SectionHeading {
            id: heading
            objectName: "roomListHeading"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth, parent.width - roomCount.implicitWidth - 8))
            text: qsTr("直播间")
        }
        Text {
            id: roomCount
            objectName: "roomCountText"
            anchors.left: heading.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "(" + (panel.viewModel ? panel.viewModel.roomCount : 0) + ")"
            textFormat: Text.PlainText
            color: CorvaneTheme.muted
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
    }
    ChoiceGroup {
        objectName: "platformTabs"
        Layout.fillWidth: true
        title: ""
        minItemWidth: 34
        itemHorizontalPadding: 6
        options: panel.viewModel ? panel.viewModel.platforms : []
        selection: panel.viewModel ? panel.viewModel.activeLiveType : ""
        onSelected: value => panel.viewModel.setLiveType(value)
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: search.implicitHeight + 18
        radius: 10
        color: CorvaneTheme.background
        border.width: 1
        border.color: CorvaneTheme.border
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 8
            SymbolImage { name: "magnifyingglass"; color: CorvaneTheme.muted; font.pixelSize: 16 }
            TextField {
                id: search
                objectName: "roomSearchField"
                Layout.fillWidth: true
                background: null
                padding: 0
                placeholderText: qsTr("按昵称/编号搜索")
                text: panel.viewModel ? panel.viewModel.searchText : ""
                onTextEdited: panel.viewModel.searchText = text
                font.pixelSize: 13
                color: CorvaneTheme.text
            }
        }
    }
    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
        readonly property int content: panel.viewModel ? panel.viewModel.roomListContent : LiveRoomViewModel.NothingShown

        Column {
            anchors.centerIn: parent
            visible: parent.content === LiveRoomViewModel.Loading
            spacing: 8
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
            Text { text: qsTr("加载直播间"); textFormat: Text.PlainText; color: CorvaneTheme.muted; font.pixelSize: 13 }
        }
        ListView {
            objectName: "roomListView"
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: 2
            visible: parent.content === LiveRoomViewModel.Rooms
            clip: true
            spacing: 10
            // Room for a card's focus ring, drawn just outside it, inside the list's clip.
            topMargin: 3
            bottomMargin: 3
            model: panel.viewModel ? panel.viewModel.roomList : null
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
            delegate: LiveRoomRow {
                x: 3
                width: ListView.view.width - 16
                viewModel: panel.viewModel
                onSettingsRequested: index => panel.settingsRequested(index)
            }
        }
        EmptyPanel {
            objectName: "roomListFailedPanel"
            anchors.left: parent.left
            anchors.right: parent.right
            visible: parent.content === LiveRoomViewModel.Failed
            text: "直播间加载失败，请稍后重试"
            icon: "exclamationmark.triangle"
        }
        EmptyPanel {
            objectName: "roomListEmptyAccountPanel"
            anchors.left: parent.left
            anchors.right: parent.right
            height: Math.max(180, parent.height)
            visible: parent.content === LiveRoomViewModel.EmptyAccount
            text: "暂无直播间"
            icon: "video.badge.plus"
        }
        EmptyPanel {
            objectName: "roomListNonePanel"
            anchors.left: parent.left
            anchors.right: parent.right
            visible: parent.content === LiveRoomViewModel.NothingShown
            text: "暂无直播间"
            icon: "tray"
        }
    }
    LiveRoomAddButtonStyle {
        objectName: "addRoomButton"
        Layout.fillWidth: true
        enabled: panel.viewModel !== null && !panel.viewModel.isAddingRoom
        busy: panel.viewModel !== null && panel.viewModel.isAddingRoom
        label: busy ? qsTr("正在添加…") : qsTr("添加直播间")
        Accessible.name: busy ? qsTr("正在添加直播间") : qsTr("添加直播间")
        onClicked: panel.viewModel.addRoomPressed()
    }
}
