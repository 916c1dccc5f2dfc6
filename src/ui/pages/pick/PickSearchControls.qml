import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The search field, its button and the export button of the filter bar.
RowLayout {
    id: controls
    // The page gives its own; alone (a smoke load) the view shows an empty one.
    property PickViewModel viewModel: PickViewModel {}
    spacing: 8

    Rectangle {
        Layout.fillWidth: true
        Layout.minimumWidth: 160
        Layout.preferredWidth: 220
        Layout.preferredHeight: 34
        radius: 10
        color: CorvaneTheme.background
        border.color: CorvaneTheme.border
        border.width: 1
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 8
            SymbolImage {
                name: "magnifyingglass"
                color: CorvaneTheme.muted
                font.pixelSize: 14
            }
            TextField {
                id: searchField
                objectName: "pickSearchField"
                Layout.fillWidth: true
                placeholderText: qsTr("搜索昵称/编号")
                background: null
                color: CorvaneTheme.text
                font.pixelSize: 13
                leftPadding: 0
                rightPadding: 0
                Binding on text { value: controls.viewModel.searchKey }
                onTextEdited: controls.viewModel.searchKey = text
                onAccepted: controls.viewModel.startSearch()
            }
        }
    }
    AppConfirmationPrimaryButtonStyle {
        objectName: "pickSearchButton"
        text: qsTr("搜索")
        implicitHeight: 34
        leftPadding: 16
        rightPadding: 16
        onClicked: controls.viewModel.startSearch()
    }
    AccentOutlineButtonStyle {
        objectName: "pickExportButton"
        text: controls.viewModel.isExportingBatch ? qsTr("导出中...") : qsTr("导出 Excel")
        enabled: controls.viewModel.canExport
        PlainToolTip.visible: hovered
        PlainToolTip.text: qsTr("导出选中批次的全部数据")
        onClicked: controls.viewModel.startExport()
    }
}
