import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// Manual printing: what a click on a comment prints (whole text, first number or first formula)
// and, for formulas, whether the result is appended.
AppCard {
    id: card
    objectName: "liveManualModeCard"

    property LiveWorkspacePresenter presenter
    // [{value, title, description}] of the three modes.
    property var modes: []

    cornerRadius: 12
    implicitHeight: content.implicitHeight + 32

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.margins: 16
        contentWidth: content.implicitWidth
        contentHeight: height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.horizontal: ScrollBar { policy: scroller.contentWidth > scroller.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
        RowLayout {
            id: content
            spacing: 12
            Rectangle {
                objectName: "manualPrintModeControl"
                implicitWidth: Math.max(348, options.implicitWidth + 6)
                implicitHeight: options.implicitHeight + 6
                radius: 8
                color: Qt.rgba(0.9333, 0.9373, 0.949, 1)
                border.width: 0.7
                border.color: Qt.rgba(CorvaneTheme.border.r, CorvaneTheme.border.g, CorvaneTheme.border.b, 0.55)
                RowLayout {
                    id: options
                    anchors.fill: parent
                    anchors.margins: 3
                    spacing: 2
                    Repeater {
                        model: card.modes
                        delegate: ManualPrintModeOption {
                            required property var modelData
                            Layout.fillWidth: true
                            mode: modelData.value
                            title: modelData.title
                            description: modelData.description
                            isSelected: card.presenter !== null && card.presenter.manualPrintContentMode === modelData.value
                            onSelected: value => card.presenter.setManualPrintContentMode(value)
                        }
                    }
                }
            }
            RowLayout {
                objectName: "manualFormulaResultControl"
                visible: card.presenter !== null && card.presenter.showsFormulaResultControl
                spacing: 8
                Text {
                    text: qsTr("显示计算结果")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: CorvaneTheme.text
                }
                Switch {
                    objectName: "formulaResultSwitch"
                    checked: card.presenter !== null && card.presenter.manualFormulaResultEnabled
                    Accessible.name: qsTr("显示计算结果")
                    onToggled: card.presenter.setManualFormulaResultEnabled(checked)
                }
            }
        }
    }
}
