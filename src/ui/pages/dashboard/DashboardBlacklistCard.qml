import QtQuick
import QtQuick.Layouts
import Nimbrel

// The first five blacklist entries of the merchant's own list or of the whole network.
DashboardCard {
    id: card
    objectName: "dashboardBlacklistCard"
    // The page gives its own; alone (a smoke load) the card shows an empty one.
    property DashboardViewModel viewModel: DashboardViewModel {}
    minimumHeight: 400

    RowLayout {
        Layout.fillWidth: true
        DashboardSectionTitle {
            text: "黑名单"
            icon: "person.2.badge.gearshape"
        }
        Item {
            Layout.fillWidth: true
        }
        InlineTextButtonStyle {
            text: qsTr("查看全部")
            tint: CorvaneTheme.accent
            onClicked: card.viewModel.openRoute("blacklist")
        }
    }
    // The two scopes side by side, the second below the first where a language's names need more
    // than the card's width.
    Flow {
        Layout.fillWidth: true
        spacing: 18
        TabUnderlineButtonStyle {
            objectName: "blacklistScopeMine"
            width: Math.max(88, implicitWidth)
            text: qsTr("我的黑名单")
            active: card.viewModel.blacklistScope === "mine"
            onClicked: card.viewModel.chooseBlacklistScope("mine")
        }
        TabUnderlineButtonStyle {
            objectName: "blacklistScopeGlobal"
            width: Math.max(88, implicitWidth)
            text: qsTr("全网黑名单")
            Accessible.name: qsTr("全网黑名单")
            active: card.viewModel.blacklistScope === "global"
            onClicked: card.viewModel.chooseBlacklistScope("global")
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 10
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 120
            visible: card.viewModel.blacklistRows.length === 0
            radius: 10
            color: CorvaneTheme.background
            Column {
                anchors.centerIn: parent
                spacing: 10
                SymbolImage {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "doc.text.fill"
                    color: CorvaneTheme.faded(CorvaneTheme.muted, 0.35)
                    font.pixelSize: 30
                }
                Text {
                    text: qsTr("未查询到数据")
                    textFormat: Text.PlainText
                    color: CorvaneTheme.muted
                    font.pixelSize: 12
                }
            }
        }
        Repeater {
            model: card.viewModel.blacklistRows
            HoverRow {
                required property var modelData
                Layout.fillWidth: true
                Layout.preferredHeight: entry.implicitHeight + 16
                radius: 10
                activeBackground: CorvaneTheme.accentSoft
                hoverBackground: CorvaneTheme.rowHover
                activeHoverBackground: CorvaneTheme.activeHover
                hoverBorder: CorvaneTheme.faded(CorvaneTheme.accent, 0.22)
                borderWidth: 0.8
                RowLayout {
                    id: entry
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Text {
                            Layout.fillWidth: true
                            text: modelData.name
                            textFormat: Text.PlainText
                            color: CorvaneTheme.text
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        Text {
                            Layout.fillWidth: true
                            text: qsTr(modelData.platformLabel) + " · " + qsTr(modelData.kind) + " · " + modelData.createdText
                            textFormat: Text.PlainText
                            color: CorvaneTheme.muted
                            font.pixelSize: 12
                            elide: Text.ElideRight
                        }
                    }
                    Text {
                        text: modelData.level
                        textFormat: Text.PlainText
                        color: CorvaneTheme.accent
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }
}
