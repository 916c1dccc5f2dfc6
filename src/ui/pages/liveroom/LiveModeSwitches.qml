import QtQuick
import QtQuick.Controls
import Nimbrel

// The toolbar's special mode switches and the print settings button. Which switches show, their
// state and whether they can change come from the presenter; in manual printing only their
// titles dim and they ignore the pointer.
Row {
    id: row
    objectName: "liveModeSwitches"

    property LiveWorkspacePresenter presenter
    // The page's LivePrintPreferencesController (opens the settings dialog).
    property QtObject preferences

    spacing: 8

    Repeater {
        // One chip per shown switch, made again only when the set of switches changes: a chip
        // rebuilt on every flip lost the handlers under the pointer, and with them the next clicks.
        model: row.presenter ? row.presenter.modeChipKeys : []
        // A switch chip: the title and a small track whose knob shows the value. The chip itself
        // never changes colour with the value, only under the pointer.
        delegate: HoverRow {
            id: chip
            required property string modelData
            readonly property string key: modelData
            // {key, label, on, enabled}; empty for the moment a switch leaves the set.
            readonly property var shown: (row.presenter && row.presenter.modeChips.find(c => c.key === chip.key)) || ({})
            objectName: "modeChip_" + key
            readonly property bool on: shown.on === true
            readonly property bool disabled: shown.enabled !== true
            implicitWidth: chipRow.implicitWidth + 18
            implicitHeight: 36
            width: implicitWidth
            height: implicitHeight
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            radius: height / 2
            normalBackground: CorvaneTheme.background
            activeBackground: CorvaneTheme.accentSoft
            hoverBackground: disabled ? CorvaneTheme.background : CorvaneTheme.controlHover
            activeHoverBackground: CorvaneTheme.activeHover
            hoverBorder: disabled ? Qt.rgba(0, 0, 0, 0) : CorvaneTheme.faded(CorvaneTheme.accent, 0.24)
            borderWidth: 0.8
            Row {
                id: chipRow
                x: 9
                anchors.verticalCenter: parent.verticalCenter
                spacing: 7
                Text {
                    objectName: "modeChipTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr(chip.shown.label || "")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: chip.disabled ? CorvaneTheme.faded(CorvaneTheme.muted, 0.55) : CorvaneTheme.text
                }
                Rectangle {
                    objectName: "modeChipTrack"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 30
                    height: 16
                    radius: 7
                    color: chip.on ? CorvaneTheme.accent : CorvaneTheme.border
                    Rectangle {
                        objectName: "modeChipKnob"
                        x: chip.on ? parent.width - 16 + 2 : 2
                        y: 2
                        width: 12
                        height: 12
                        radius: 6
                        color: "white"
                    }
                }
            }
            HoverHandler {
                enabled: !chip.disabled
                cursorShape: Qt.PointingHandCursor
            }
            TapHandler {
                enabled: !chip.disabled
                onTapped: row.presenter.toggleModeChip(chip.key)
            }
            // Tab reaches it with its ring; Space or Return does what a click does.
            choosable: !chip.disabled
            onActivated: if (!chip.disabled) row.presenter.toggleModeChip(chip.key)
            Accessible.role: Accessible.CheckBox
            Accessible.name: qsTr(shown.label || "")
            Accessible.checked: on
            Accessible.checkable: true
        }
    }
    IconCircleButtonStyle {
        objectName: "printSettingsButton"
        anchors.verticalCenter: parent.verticalCenter
        symbol: "gearshape.fill"
        tint: CorvaneTheme.accent
        PlainToolTip.visible: hovered
        PlainToolTip.text: qsTr("打印模式设置")
        Accessible.name: qsTr("打印模式设置")
        onClicked: if (row.preferences) row.preferences.openSettingsDialog()
    }
}
