import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The remark action card: the shop status in its header, step 1 (the seller centre) and step 2
// (the run) side by side where there is room.
AppCard {
    id: card
    objectName: "orderRemarkActionCard"
    property OrderRemarkViewModel viewModel
    readonly property bool ready: viewModel.isWorkbenchReady
    cornerRadius: 12
    implicitHeight: content.implicitHeight + 32

    function toneColor(tone) {
        return tone === "success" ? CorvaneTheme.success : tone === "accent" ? CorvaneTheme.accent
                                                                              : CorvaneTheme.faded(CorvaneTheme.muted, 0.55)
    }

    ColumnLayout {
        id: content
        x: 16
        y: 16
        width: card.width - 32
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            SectionHeading {
                text: qsTr("一键备注操作")
            }
            Item { Layout.fillWidth: true; implicitHeight: 1 }
            RowLayout {
                objectName: "orderRemarkShopStatus"
                Layout.maximumWidth: 390
                spacing: 9
                Rectangle {
                    width: 7
                    height: 7
                    radius: 3.5
                    color: card.toneColor(card.viewModel.shopStatusTone)
                }
                Text {
                    Layout.fillWidth: true
                    Layout.maximumWidth: 300
                    text: qsTr(card.viewModel.shopStatusText)
                    textFormat: Text.PlainText
                    color: CorvaneTheme.muted
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    horizontalAlignment: Text.AlignRight
                    PlainToolTip.visible: statusHover.hovered && card.viewModel.shopStatusHelp !== ""
                    PlainToolTip.text: qsTr(card.viewModel.shopStatusHelp)
                    HoverHandler { id: statusHover }
                }
                AccentOutlineButtonStyle {
                    objectName: "orderRemarkShopSwitch"
                    text: qsTr(card.viewModel.shops.isWorking ? "清理中…" : "切换店铺")
                    enabled: !card.viewModel.shops.isBusy
                    onClicked: card.viewModel.openShopPicker()
                }
            }
        }
        // The two steps side by side, or one above the other where the card is narrow.
        GridLayout {
            Layout.fillWidth: true
            columns: content.width >= 760 ? 2 : 1
            columnSpacing: 12
            rowSpacing: 12
            Rectangle {
                objectName: "orderRemarkWorkbenchStep"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.minimumHeight: 96
                implicitHeight: stepOne.implicitHeight + 28
                radius: 10
                color: CorvaneTheme.groupedBackground
                border.width: 1
                border.color: card.ready ? CorvaneTheme.faded(CorvaneTheme.success, 0.24) : CorvaneTheme.border
                RowLayout {
                    id: stepOne
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 12
                    OrderRemarkStepMarker { number: 1; complete: card.ready }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 5
                        Text {
                            text: qsTr("商家后台")
                            textFormat: Text.PlainText
                            color: CorvaneTheme.text
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                        Text {
                            objectName: "orderRemarkWorkbenchStatus"
                            Layout.fillWidth: true
                            text: qsTr(card.viewModel.workbenchStatusText)
                            textFormat: Text.PlainText
                            color: card.ready ? CorvaneTheme.success : card.viewModel.workbenchWarns ? CorvaneTheme.accent : CorvaneTheme.muted
                            font.pixelSize: 11
                            wrapMode: Text.Wrap
                            // The refusal names two shops: it shows whole.
                            maximumLineCount: card.viewModel.workbenchWarns ? 6 : 2
                            elide: Text.ElideRight
                        }
                    }
                    Loader {
                        sourceComponent: card.ready ? viewButton : openButton
                        enabled: !card.viewModel.run.isExecuting && !card.viewModel.shops.isWorking
                    }
                    Component {
                        id: viewButton
                        AccentOutlineButtonStyle {
                            text: qsTr("查看后台")
                            onClicked: card.viewModel.openWorkbenchFromCard()
                        }
                    }
                    Component {
                        id: openButton
                        AppConfirmationPrimaryButtonStyle {
                            objectName: "orderRemarkOpenWorkbench"
                            text: qsTr("打开商家后台")
                            leftPadding: 16
                            rightPadding: 16
                            onClicked: card.viewModel.openWorkbenchFromCard()
                        }
                    }
                }
            }
            Rectangle {
                objectName: "orderRemarkExecutionStep"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.minimumHeight: 96
                implicitHeight: stepTwo.implicitHeight + 28
                radius: 10
                color: CorvaneTheme.groupedBackground
                border.width: 1
                border.color: card.ready ? CorvaneTheme.faded(CorvaneTheme.accent, 0.24) : CorvaneTheme.border
                ColumnLayout {
                    id: stepTwo
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 8
                    GridLayout {
                        id: stepTwoRow
                        // The run button moves under the step's texts when they would leave it
                        // too little room (a long title in a narrow window).
                        readonly property bool roomy: stepTwo.width >= runButton.implicitWidth + 12 * 2 + 30 + 150
                        Layout.fillWidth: true
                        columns: roomy ? 3 : 2
                        columnSpacing: 12
                        rowSpacing: 10
                        OrderRemarkStepMarker { number: 2; complete: false }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 5
                            Text {
                                text: qsTr("执行备注")
                                textFormat: Text.PlainText
                                color: CorvaneTheme.text
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                            }
                            Text {
                                objectName: "orderRemarkExecutionStatus"
                                Layout.fillWidth: true
                                text: qsTr(card.viewModel.executionStepStatusText)
                                textFormat: Text.PlainText
                                color: CorvaneTheme.muted
                                font.pixelSize: 11
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                        }
                        AppConfirmationPrimaryButtonStyle {
                            id: runButton
                            objectName: "orderRemarkRunButton"
                            Layout.columnSpan: stepTwoRow.roomy ? 1 : 2
                            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                            Layout.maximumWidth: stepTwo.width
                            text: qsTr(card.viewModel.runButtonTitle)
                            leftPadding: 16
                            rightPadding: 16
                            enabled: card.viewModel.runButtonEnabled
                            onClicked: card.viewModel.confirmExecution()
                        }
                    }
                    ProgressBar {
                        Layout.fillWidth: true
                        visible: card.viewModel.run.cardProgress >= 0
                        value: Math.max(0, card.viewModel.run.cardProgress)
                    }
                }
            }
        }
    }
}
