import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The add-to-blacklist form of one tag row. The fields report what is typed; the page's form
// keeps it and the page submits it.
Rectangle {
    id: dialog
    objectName: "pickBlacklistDialog"
    // The page gives its own; alone (a smoke load) the view shows an empty one.
    property PickViewModel viewModel: PickViewModel {}
    readonly property bool busy: viewModel.isSubmittingBlacklist

    // Wider when a language's kinds of blacklisting need it: every kind shows whole.
    implicitWidth: Math.max(520, typeChoice.implicitWidth + 48)
    implicitHeight: body.implicitHeight + 48
    color: CorvaneTheme.surface
    radius: 16
    focus: true
    Keys.onEscapePressed: if (!dialog.busy) dialog.viewModel.closeBlacklistDialog()

    ColumnLayout {
        id: body
        anchors.fill: parent
        anchors.margins: 24
        spacing: 18

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    text: qsTr("加入黑名单")
                    textFormat: Text.PlainText
                    color: CorvaneTheme.text
                    font.pixelSize: 22
                    font.bold: true
                }
                Text {
                    objectName: "pickBlacklistBuyer"
                    // A buyer's name of any length shows whole.
                    Layout.fillWidth: true
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    text: dialog.viewModel.draftOrderName
                    textFormat: Text.PlainText
                    color: CorvaneTheme.muted
                    font.pixelSize: 13
                }
            }
            IconCircleButtonStyle {
                objectName: "pickBlacklistClose"
                Layout.alignment: Qt.AlignTop
                symbol: "xmark"
                tint: CorvaneTheme.accent
                enabled: !dialog.busy
                PlainToolTip.visible: hovered
                PlainToolTip.text: qsTr("关闭")
                Accessible.name: qsTr("关闭")
                onClicked: dialog.viewModel.closeBlacklistDialog()
            }
        }
        ChoiceGroup {
            id: typeChoice
            objectName: "pickBlacklistType"
            Layout.fillWidth: true
            options: dialog.viewModel.blacklistTypeOptions
            minItemWidth: 96
            itemHorizontalPadding: 12
            onSelected: (value) => dialog.viewModel.setDraftType(value)
            Binding on selection { value: dialog.viewModel.draftType }
        }
        ColumnLayout {
            visible: dialog.viewModel.draftType === dialog.viewModel.runawayType
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: qsTr("跑单金额")
                textFormat: Text.PlainText
                color: CorvaneTheme.text
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            WebTextInput {
                objectName: "pickBlacklistAmount"
                Layout.fillWidth: true
                placeholderText: qsTr("请输入跑单金额")
                color: CorvaneTheme.text
                Binding on text { value: dialog.viewModel.draftRunNumber }
                onTextEdited: dialog.viewModel.setDraftRunNumber(text)
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("金额不可超过该用户当前总金额")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: CorvaneTheme.muted
                font.pixelSize: 12
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: qsTr("备注")
                textFormat: Text.PlainText
                color: CorvaneTheme.text
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 110
                radius: 8
                color: Qt.rgba(250 / 255, 250 / 255, 250 / 255, 1)
                border.color: CorvaneTheme.border
                border.width: 1
                ScrollView {
                    anchors.fill: parent
                    anchors.margins: 1
                    TextArea {
                        objectName: "pickBlacklistRemark"
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        color: CorvaneTheme.text
                        font.pixelSize: 13
                        padding: 8
                        background: null
                        Binding on text { value: dialog.viewModel.draftComment }
                        onTextChanged: if (text !== dialog.viewModel.draftComment) dialog.viewModel.setDraftComment(text)
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Item {
                Layout.fillWidth: true
            }
            AccentOutlineButtonStyle {
                objectName: "pickBlacklistCancel"
                text: qsTr("取消")
                enabled: !dialog.busy
                onClicked: dialog.viewModel.closeBlacklistDialog()
            }
            AppConfirmationPrimaryButtonStyle {
                objectName: "pickBlacklistSubmit"
                text: dialog.busy ? qsTr("提交中...") : qsTr("加入")
                implicitHeight: 34
                leftPadding: 16
                rightPadding: 16
                enabled: !dialog.busy
                onClicked: dialog.viewModel.startBlacklistSubmission()
            }
        }
    }
}
