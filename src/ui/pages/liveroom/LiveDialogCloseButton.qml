import QtQuick
import QtQuick.Controls
import Nimbrel

// The round close button of the live room's dialogs.
AbstractButton {
    id: button
    objectName: "dialogCloseButton"

    implicitWidth: 30
    implicitHeight: 30
    hoverEnabled: true
    opacity: enabled ? 1 : CorvaneTheme.disabledOpacity
    PlainToolTip.visible: hovered
    PlainToolTip.text: qsTr("关闭")
    Accessible.name: qsTr("关闭")

    background: Rectangle {
        radius: width / 2
        color: button.pressed ? CorvaneTheme.accentSoft : button.hovered ? CorvaneTheme.controlHover : CorvaneTheme.surface
        border.width: 1
        border.color: CorvaneTheme.faded(CorvaneTheme.accent, 0.3)
    }
    // The style presses on Space only.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    // Where the keyboard is; a click never shows it.
    FocusRing {
        shown: button.visualFocus
        cornerRadius: button.width / 2
    }
    contentItem: SymbolImage {
        name: "xmark"
        font.pixelSize: 13
        color: CorvaneTheme.accent
    }
}
