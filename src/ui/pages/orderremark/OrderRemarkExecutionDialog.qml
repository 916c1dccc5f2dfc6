import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The run dialog: the stage, progress, counts and failure reasons, the error and the outcome; it
// cannot be closed while the run works, and offers the stop instead.
Rectangle {
    id: dialog
    objectName: "orderRemarkExecutionDialog"
    property OrderRemarkViewModel viewModel
    readonly property var state: viewModel.run.dialog
    readonly property bool running: viewModel.run.isExecuting
    readonly property color tint: state.tint === "success" ? CorvaneTheme.success
                                  : state.tint === "danger" ? CorvaneTheme.danger
                                  : state.tint === "warning" ? toneColor("warning") : CorvaneTheme.accent
    implicitWidth: 540
    implicitHeight: column.implicitHeight
    color: CorvaneTheme.surface
    radius: 16
    clip: true

    function toneColor(tone) {
        return tone === "success" ? CorvaneTheme.success : tone === "danger" ? CorvaneTheme.danger
             : tone === "warning" ? Qt.rgba(1, 149 / 255, 0, 1) : tone === "muted" ? CorvaneTheme.muted : CorvaneTheme.text
    }

    // The title and the buttons stay in view; the middle scrolls when the window is short.
    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 22
            spacing: 14
            Rectangle {
                Layout.alignment: Qt.AlignTop
                width: 46
                height: 46
                radius: 12
                color: CorvaneTheme.faded(dialog.tint, 0.1)
                SymbolImage {
                    anchors.centerIn: parent
                    name: dialog.state.icon
                    color: dialog.tint
                    font.pixelSize: 20
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 5
                Text {
                    objectName: "orderRemarkDialogTitle"
                    Layout.fillWidth: true
                    text: qsTr(dialog.state.title)
                    textFormat: Text.PlainText
                    color: CorvaneTheme.text
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "orderRemarkDialogMessage"
                    Layout.fillWidth: true
                    visible: dialog.state.message !== ""
                    text: qsTr(dialog.state.message)
                    textFormat: Text.PlainText
                    color: CorvaneTheme.muted
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
            ToolButton {
                id: closeButton
                Layout.alignment: Qt.AlignTop
                implicitWidth: 28
                implicitHeight: 28
                enabled: !dialog.running
                opacity: dialog.running ? 0.35 : 1
                text: "✕"
                PlainToolTip.visible: hovered
                PlainToolTip.text: qsTr(dialog.running ? "执行完成前不能关闭" : "关闭")
                onClicked: dialog.viewModel.closeExecutionDialog()
                // The style presses on Space only.
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                FocusRing {
                    shown: closeButton.visualFocus
                    cornerRadius: 4
                }
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: CorvaneTheme.border }
        ModalScrollArea {
            objectName: "orderRemarkDialogMiddle"
            padding: 22
            spacing: 16
            ColumnLayout {
                Layout.fillWidth: true
                visible: dialog.state.hasProgress === true
                spacing: 8
                ProgressBar {
                    Layout.fillWidth: true
                    visible: dialog.state.fraction >= 0
                    value: Math.max(0, dialog.state.fraction || 0)
                }
                RowLayout {
                    Layout.fillWidth: true
                    visible: dialog.state.fraction >= 0
                    Text { text: qsTr("买家进度"); textFormat: Text.PlainText; color: CorvaneTheme.muted; font.pixelSize: 12; font.weight: Font.Medium }
                    Item { Layout.fillWidth: true; implicitHeight: 1 }
                    Text {
                        objectName: "orderRemarkDialogCounts"
                        text: (dialog.state.completed || "0") + " / " + (dialog.state.total || "0")
                        textFormat: Text.PlainText
                        color: CorvaneTheme.muted
                        font.pixelSize: 12
                        font.weight: Font.Medium
                    }
                }
                BusyIndicator {
                    visible: !(dialog.state.fraction >= 0) && dialog.running
                    running: visible
                    implicitWidth: 24
                    implicitHeight: 24
                }
            }
            // Three tiles a row: six in one row leave their titles too little room in most languages.
            GridLayout {
                Layout.fillWidth: true
                visible: dialog.state.hasProgress === true
                columns: 3
                columnSpacing: 10
                rowSpacing: 10
                Repeater {
                    model: dialog.state.tiles || []
                    Rectangle {
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        implicitHeight: tile.implicitHeight + 20
                        radius: 9
                        color: CorvaneTheme.groupedBackground
                        ColumnLayout {
                            id: tile
                            x: 10
                            y: 10
                            width: parent.width - 20
                            spacing: 4
                            Text { text: modelData.value; textFormat: Text.PlainText; color: dialog.toneColor(modelData.tone); font.pixelSize: 17; font.weight: Font.DemiBold }
                            Text { Layout.fillWidth: true; text: qsTr(modelData.title); textFormat: Text.PlainText; color: CorvaneTheme.muted; font.pixelSize: 11; elide: Text.ElideRight }
                        }
                    }
                }
            }
            ColumnLayout {
                objectName: "orderRemarkFailureReasons"
                Layout.fillWidth: true
                visible: dialog.state.hasReasons === true
                spacing: 7
                Text { text: qsTr("失败原因"); textFormat: Text.PlainText; color: CorvaneTheme.text; font.pixelSize: 12; font.weight: Font.DemiBold }
                Flow {
                    Layout.fillWidth: true
                    spacing: 14
                    Repeater {
                        model: dialog.state.reasons || []
                        Text { required property var modelData; text: qsTr(modelData); textFormat: Text.PlainText; color: CorvaneTheme.muted; font.pixelSize: 12 }
                    }
                }
            }
            ColumnLayout {
                objectName: "orderRemarkUnfinishedBuyers"
                Layout.fillWidth: true
                visible: (dialog.state.unfinished || []).length > 0
                spacing: 5
                Text { text: qsTr("未完成的买家"); textFormat: Text.PlainText; color: CorvaneTheme.text; font.pixelSize: 12; font.weight: Font.DemiBold }
                Repeater {
                    model: dialog.state.unfinished || []
                    Text {
                        required property var modelData
                        objectName: "orderRemarkUnfinishedBuyer"
                        Layout.fillWidth: true
                        // The buyer and the seller centre's own words stay as written, whole: the
                        // middle scrolls.
                        text: modelData.buyer + " · " + (modelData.own ? qsTr(modelData.reason) : modelData.reason)
                        textFormat: Text.PlainText
                        color: CorvaneTheme.muted
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                }
                Text {
                    visible: text !== ""
                    text: dialog.state.unfinishedMore ? qsTr(dialog.state.unfinishedMore) : ""
                    textFormat: Text.PlainText
                    color: CorvaneTheme.muted
                    font.pixelSize: 12
                }
            }
            Rectangle {
                objectName: "orderRemarkDialogError"
                Layout.fillWidth: true
                visible: dialog.state.error !== ""
                implicitHeight: errorRow.implicitHeight + 24
                radius: 10
                color: CorvaneTheme.faded(CorvaneTheme.danger, 0.08)
                RowLayout {
                    id: errorRow
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 9
                    SymbolImage { Layout.alignment: Qt.AlignTop; name: "exclamationmark.triangle.fill"; color: CorvaneTheme.danger }
                    Text {
                        Layout.fillWidth: true
                        // The run's own texts are in the catalog; a seller centre's own words stay as written.
                        text: qsTr(dialog.state.error)
                        textFormat: Text.PlainText
                        color: CorvaneTheme.text
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                visible: dialog.state.resultMessage !== ""
                text: qsTr(dialog.state.resultMessage)
                textFormat: Text.PlainText
                color: CorvaneTheme.muted
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: CorvaneTheme.border }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Text {
                visible: dialog.running
                text: qsTr("停止后不会撤销已更新的订单")
                textFormat: Text.PlainText
                color: CorvaneTheme.muted
                font.pixelSize: 12
            }
            Item { Layout.fillWidth: true; implicitHeight: 1 }
            AccentOutlineButtonStyle {
                objectName: "orderRemarkStop"
                visible: dialog.running
                destructive: true
                text: qsTr("停止任务")
                onClicked: dialog.viewModel.stopExecution()
            }
            AppConfirmationPrimaryButtonStyle {
                objectName: "orderRemarkDialogClose"
                visible: !dialog.running
                text: qsTr("关闭")
                leftPadding: 16
                rightPadding: 16
                onClicked: dialog.viewModel.closeExecutionDialog()
            }
        }
    }
    // A question shown above the sheet keeps Return.
    Shortcut {
        sequences: [StandardKey.InsertParagraphSeparator, "Return", "Enter"]
        enabled: dialog.visible && !dialog.running && !ModalLayer.beneath
        onActivated: dialog.viewModel.closeExecutionDialog()
    }
}
