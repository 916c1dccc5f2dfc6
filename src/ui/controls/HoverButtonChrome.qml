import QtQuick
import QtQuick.Controls
import Nimbrel

// A button that answers the pointer like every clickable surface of the application: a fill,
// border and shadow per state, a slight shrink while pressed, dimmed while disabled. Which fill
// and border show is decided by DesignRules. Tab reaches it (a click leaves the keyboard where it
// was); Space or Return presses it.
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
    // The ring shows whenever the button holds the keyboard, not only when Tab brought it there:
    // for a button a click also gives the keyboard to, where Return presses what has it.
    property bool ringsWhileFocused: false

    readonly property bool isHovered: hovered && enabled
    readonly property color currentBackground: DesignRules.chromeBackground(enabled, pressed, isHovered,
                                                                            normalBackground, hoverBackground,
                                                                            pressedBackground)
    readonly property color currentBorder: DesignRules.chromeBorder(enabled, pressed, isHovered, normalBorder,
                                                                    hoverBorder, pressedBorder)

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    padding: 0
    scale: enabled && pressed ? CorvaneTheme.pressedScale : 1
    opacity: enabled ? 1 : CorvaneTheme.disabledOpacity
    // The style presses on Space only.
    Keys.onReturnPressed: pressFromKeyboard()
    Keys.onEnterPressed: pressFromKeyboard()
    function pressFromKeyboard() {
        if (!enabled)
            return
        if (checkable)
            toggle()
        clicked()
    }
    Behavior on scale { NumberAnimation { duration: CorvaneTheme.pressDuration; easing.type: Easing.OutCubic } }
    Behavior on opacity { NumberAnimation { duration: CorvaneTheme.hoverDuration; easing.type: Easing.OutCubic } }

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
            objectName: "chromeFill"
            anchors.fill: parent
            radius: chrome.radius
            // A clear fill is the hover colour at alpha 0: "transparent" is black at alpha 0, and
            // easing towards it passes through grey.
            color: chrome.currentBackground.a > 0 ? chrome.currentBackground
                   : Qt.rgba(chrome.hoverBackground.r, chrome.hoverBackground.g, chrome.hoverBackground.b, 0)
            Behavior on color { ColorAnimation { duration: CorvaneTheme.hoverDuration; easing.type: Easing.OutCubic } }
        }
        // Drawn inside the edge, so the border never enlarges the shape.
        Rectangle {
            anchors.fill: parent
            visible: chrome.borderWidth > 0
            radius: chrome.radius
            color: "transparent"
            border.width: chrome.borderWidth
            border.color: chrome.currentBorder
        }
        // Where the keyboard is; only Tab gives a button the focus, so a click never shows it. In
        // a colour that stands apart from the button's own fill (an accent ring beside an accent
        // button reads as part of it).
        Rectangle {
            objectName: "chromeFocusRing"
            anchors.fill: parent
            anchors.margins: -3
            visible: chrome.visualFocus || (chrome.ringsWhileFocused && chrome.activeFocus)
            radius: chrome.radius + 3
            color: "transparent"
            border.width: 2
            border.color: DesignRules.focusRingColor(chrome.normalBackground, CorvaneTheme.surface,
                                                     CorvaneTheme.accent, CorvaneTheme.text)
        }
    }
}
