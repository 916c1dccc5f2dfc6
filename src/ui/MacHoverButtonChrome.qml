import QtQuick
import QtQuick.Controls
import Nimbrel

// A button that answers the pointer like every clickable surface of the application: a fill,
// border and shadow per state, a slight shrink while pressed, dimmed while disabled.
Button {
    id: chrome

    property real radius: 10
    property color normalBackground: "transparent"
    property color hoverBackground: normalBackground
    property var pressedBackground: undefined
    property var normalBorder: undefined
    property var hoverBorder: undefined
    property var pressedBorder: undefined
    property real borderWidth: 0
    property color shadowColor: "transparent"
    property real shadowRadius: 0
    property real shadowX: 0
    property real shadowY: 0

    function firstOf(a, b, c) {
        return a !== undefined ? a : b !== undefined ? b : c !== undefined ? c : "transparent"
    }

    readonly property bool isHovered: hovered && enabled
    readonly property color currentBackground: !enabled ? CorvaneTheme.faded(normalBackground, 0.72)
        : pressed ? (pressedBackground !== undefined ? pressedBackground : hoverBackground)
        : isHovered ? hoverBackground : normalBackground
    readonly property color currentBorder: enabled && pressed ? firstOf(pressedBorder, hoverBorder, normalBorder)
        : isHovered ? firstOf(hoverBorder, normalBorder, undefined) : firstOf(normalBorder, undefined, undefined)

    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    padding: 0
    scale: enabled && pressed ? 0.985 : 1
    opacity: enabled ? 1 : 0.56
    Behavior on scale { NumberAnimation { duration: 80; easing.type: Easing.OutCubic } }
    Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }

    background: Item {
        SoftShadow {
            anchors.fill: parent
            rings: chrome.shadowRadius > 0 ? 4 : 0
            step: chrome.shadowRadius / 4
            offsetX: chrome.shadowX
            offsetY: chrome.shadowY
            cornerRadius: chrome.radius
            color: chrome.shadowColor
            tapered: false
        }
        Rectangle {
            anchors.fill: parent
            radius: chrome.radius
            color: chrome.currentBackground
            border.width: chrome.borderWidth > 0 ? chrome.borderWidth : 0
            border.color: chrome.currentBorder
            Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutCubic } }
        }
    }
}
