import QtQuick
import QtQuick.Layouts
import Nimbrel

// The merchant's first five rooms; a click opens the room on the live room page.
DashboardCard {
    id: card
    objectName: "dashboardRoomsCard"
    // The page gives its own; alone (a smoke load) the card shows an empty one.
    property DashboardViewModel viewModel: DashboardViewModel {}
    minimumHeight: 420

    RowLayout {
        Layout.fillWidth: true
        DashboardSectionTitle {
            text: "直播间"
            icon: "antenna.radiowaves.left.and.right"
        }
        Item {
            Layout.fillWidth: true
        }
        InlineTextButtonStyle {
            text: qsTr("查看全部")
            tint: CorvaneTheme.accent
            onClicked: card.viewModel.openRoute("liveRooms")
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 10
        EmptyState {
            Layout.fillWidth: true
            visible: card.viewModel.roomRows.length === 0
            text: "暂无直播间"
        }
        Repeater {
            model: card.viewModel.roomRows
            HoverRow {
                required property var modelData
                objectName: "dashboardRoomRow-" + modelData.id
                Layout.fillWidth: true
                Layout.preferredHeight: 62
                radius: 10
                activeBackground: CorvaneTheme.accentSoft
                hoverBackground: CorvaneTheme.rowHover
                activeHoverBackground: CorvaneTheme.activeHover
                hoverBorder: CorvaneTheme.faded(CorvaneTheme.accent, 0.22)
                borderWidth: 0.8
                // Tab reaches it with its ring; Space or Return does what a click does.
                choosable: true
                onActivated: card.viewModel.openRoom(modelData.id)
                TapHandler {
                    onTapped: card.viewModel.openRoom(modelData.id)
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 10
                    Rectangle {
                        Layout.preferredWidth: 42
                        Layout.preferredHeight: 42
                        radius: 12
                        color: CorvaneTheme.accentSoft
                        clip: true
                        Image {
                            id: avatar
                            anchors.fill: parent
                            // Decoded at the size it is shown; only http and https addresses reach here.
                            source: modelData.imageUrl
                            sourceSize: Qt.size(84, 84)
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                            cache: true
                            visible: status === Image.Ready
                        }
                        SymbolImage {
                            anchors.centerIn: parent
                            visible: avatar.status !== Image.Ready
                            name: "play.rectangle.fill"
                            color: CorvaneTheme.accent
                            font.pixelSize: 18
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        Text {
                            Layout.fillWidth: true
                            // A nameless room's placeholder in the merchant's language; a name as it is.
                            text: modelData.nameless ? qsTr(modelData.name) : modelData.name
                            textFormat: Text.PlainText
                            color: CorvaneTheme.text
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Text {
                            Layout.fillWidth: true
                            text: modelData.handle !== "" ? modelData.handle : qsTr(modelData.platformLabel)
                            textFormat: Text.PlainText
                            color: CorvaneTheme.muted
                            font.pixelSize: 12
                            elide: Text.ElideRight
                        }
                    }
                    Rectangle {
                        implicitWidth: pillText.implicitWidth + 16
                        implicitHeight: pillText.implicitHeight + 8
                        radius: height / 2
                        color: modelData.background
                        Text {
                            id: pillText
                            anchors.centerIn: parent
                            text: qsTr(modelData.platformLabel)
                            textFormat: Text.PlainText
                            color: modelData.foreground
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }
        }
    }
}
