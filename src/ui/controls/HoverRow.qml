import QtQuick
import Nimbrel

// The hover treatment of rows, chips and cards that are not buttons: a fill and an inside border
// per state, with an active (selected) state instead of a pressed one. Content goes inside. A row
// the merchant can click to choose is `choosable`: Tab reaches it, Space or Return activate it.
Item {
    id: row

    property bool choosable: false
    signal activated()

    property bool active: false
    property real radius: 10
    property color normalBackground: "transparent"
    property color activeBackground: normalBackground
    property color hoverBackground: normalBackground
    property color activeHoverBackground: activeBackground
    property var normalBorder: undefined
    property var activeBorder: undefined
    property var hoverBorder: undefined
    property real borderWidth: 0
    // Off while a reused list row takes its new item's colours: it starts in them, never fading
    // in from the previous item's.
    property bool animated: true
    readonly property bool isHovered: hover.hovered && enabled
    default property alias content: body.data

    // A row that stops being choosable while it holds the keyboard keeps it, inert (its keys only
    // act while choosable), until the focus moves on: Qt refuses to drop Tab from the focused item.
    activeFocusOnTab: (choosable && enabled) || activeFocus
    // The general handler runs only for keys a row's own handlers left: a chip keeps its Space.
    Keys.onPressed: (event) => {
        event.accepted = row.choosable
                && (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
        if (event.accepted)
            row.activated()
    }

    HoverHandler {
        id: hover
    }
    Rectangle {
        objectName: "rowFill"
        readonly property color target: DesignRules.rowBackground(row.active, row.isHovered, row.normalBackground,
                                                                  row.activeBackground, row.hoverBackground,
                                                                  row.activeHoverBackground)
        readonly property color tint: row.active ? row.activeHoverBackground : row.hoverBackground
        anchors.fill: parent
        radius: row.radius
        // A clear fill is the hover colour at alpha 0, so fading in and out never passes through grey.
        color: target.a > 0 ? target : Qt.rgba(tint.r, tint.g, tint.b, 0)
        Behavior on color { enabled: row.animated; ColorAnimation { duration: CorvaneTheme.hoverDuration; easing.type: Easing.OutCubic } }
    }
    Item {
        id: body
        anchors.fill: parent
    }
    Rectangle {
        anchors.fill: parent
        visible: row.borderWidth > 0
        radius: row.radius
        color: "transparent"
        border.width: row.borderWidth
        border.color: DesignRules.rowBorder(row.active, row.isHovered, row.normalBorder, row.activeBorder,
                                            row.hoverBorder)
    }
    // Only Tab gives a row the keyboard, so a click never shows it.
    Rectangle {
        objectName: "rowFocusRing"
        anchors.fill: parent
        anchors.margins: -3
        visible: row.choosable && row.activeFocus
        radius: row.radius + 3
        color: "transparent"
        border.width: 2
        border.color: CorvaneTheme.accent
    }
}
