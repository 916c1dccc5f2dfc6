import QtQuick
import QtQuick.Controls
import Nimbrel

// The toolbar's special mode switches and the print settings button. Which switches show, their
// state and whether they can change come from the presenter; in manual printing they are dimmed.
Row {
    id: row
    objectName: "liveModeSwitches"

    property LiveWorkspacePresenter presenter
    // The page's LivePrintPreferencesController (opens the settings dialog).
    property QtObject preferences

    spacing: 8

    Repeater {
        model: row.presenter ? row.presenter.modeChips : []
        delegate: Rectangle {
            id: chip
            required property var modelData
            objectName: "modeChip_" + modelData.key
            readonly property bool on: modelData.on
            height: 28
            width: label.implicitWidth + 24
            radius: 14
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            opacity: modelData.enabled ? 1 : 0.45
            color: on ? CorvaneTheme.accent : CorvaneTheme.surface
            border.width: 1
            border.color: on ? CorvaneTheme.accent : CorvaneTheme.border
            Text {
                id: label
                anchors.centerIn: parent
                text: qsTr(chip.modelData.label)
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: chip.on ? "white" : CorvaneTheme.text
            }
            MouseArea {
                anchors.fill: parent
                enabled: chip.modelData.enabled
                cursorShape: Qt.PointingHandCursor
                onClicked: row.presenter.toggleModeChip(chip.modelData.key)
            }
            Accessible.role: Accessible.CheckBox
            Accessible.name: qsTr(modelData.label)
            Accessible.checked: on
        }
    }
    IconCircleButtonStyle {
        objectName: "printSettingsButton"
        anchors.verticalCenter: parent.verticalCenter
        symbol: "gearshape.fill"
        tint: CorvaneTheme.accent
        ToolTip.visible: hovered
        ToolTip.text: qsTr("打印模式设置")
        Accessible.name: qsTr("打印模式设置")
        onClicked: if (row.preferences) row.preferences.openSettingsDialog()
    }
}
