import QtQuick
import QtQuick.Controls
import Nimbrel

// One segment of a segmented choice: white with an accent outline when active.
HoverButtonChrome {
    id: segment

    property bool active: false
    property bool compact: false
    property real minItemWidth: 60
    property real labelPadding: 6
    property real fontSize: 12
    property real itemHeight: 26

    radius: 7
    normalBackground: active ? CorvaneTheme.surface : compact ? Qt.rgba(241 / 255, 242 / 255, 245 / 255, 1) : "transparent"
    hoverBackground: active ? CorvaneTheme.activeHover : CorvaneTheme.controlHover
    pressedBackground: active ? CorvaneTheme.activeHover : CorvaneTheme.accentSoft
    normalBorder: active ? CorvaneTheme.faded(CorvaneTheme.accent, 0.26)
                         : compact ? CorvaneTheme.faded(CorvaneTheme.border, 0.45) : "transparent"
    hoverBorder: CorvaneTheme.faded(CorvaneTheme.accent, active ? 0.34 : 0.28)
    borderWidth: 0.8
    shadowColor: active ? CorvaneTheme.shadowColor : "transparent"
    shadowRadius: active ? 5 : 0
    shadowY: active ? 2 : 0
    leftPadding: compact ? 8 : labelPadding
    rightPadding: leftPadding
    implicitWidth: Math.max(minItemWidth, label.implicitWidth + leftPadding + rightPadding)
    implicitHeight: itemHeight

    contentItem: Text {
        id: label
        text: segment.text
        textFormat: Text.PlainText
        color: segment.active ? CorvaneTheme.accent : CorvaneTheme.faded(CorvaneTheme.text, 0.76)
        font.pixelSize: segment.fontSize
        font.weight: segment.active ? Font.DemiBold : Font.Medium
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        // One line; shrinks to three quarters before it is cut.
        maximumLineCount: 1
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.round(segment.fontSize * 0.75)
        elide: Text.ElideRight
    }
}
