import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The overseas platform connection page: pick a platform, read how its live connection is made
// here, open its entry page in the browser.
Item {
    id: page
    objectName: "commentCookieTestPage"

    property PageActivationState activation
    readonly property CommentCookieTestViewModel viewModel: CommentCookieTestViewModel {}

    ColumnLayout {
        x: 28
        y: 28
        width: page.width - 56
        spacing: 18

        Text {
            Layout.fillWidth: true
            text: qsTr("海外平台连接")
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: CorvaneTheme.text
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("TikTok 和 Shopee 的直播连接由本机 adapter 处理；商家订单授权通过业务后台 OAuth 完成。")
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: CorvaneTheme.muted
            wrapMode: Text.Wrap
        }
        // A Row places each button as it is made; the layout left all three on one spot, one
        // over the other, when the list was made again.
        Row {
            spacing: 10
            Repeater {
                model: page.viewModel.platforms
                delegate: AppConfirmationPrimaryButtonStyle {
                    required property var modelData
                    objectName: "platformButton-" + modelData.id
                    text: modelData.name
                    implicitHeight: 34
                    leftPadding: 16
                    rightPadding: 16
                    opacity: modelData.selected ? 1.0 : 0.6
                    onClicked: page.viewModel.selectPlatform(modelData.id)
                }
            }
        }
        Text {
            objectName: "platformNote"
            Layout.fillWidth: true
            text: qsTr(page.viewModel.note)
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: CorvaneTheme.muted
            wrapMode: Text.Wrap
        }
        AccentOutlineButtonStyle {
            objectName: "openEntryButton"
            text: qsTr("打开平台入口")
            onClicked: page.viewModel.openEntry()
        }
        Text {
            objectName: "entryMessage"
            visible: page.viewModel.message !== ""
            Layout.fillWidth: true
            text: qsTr(page.viewModel.message)
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: CorvaneTheme.success
            wrapMode: Text.Wrap
        }
    }
}
