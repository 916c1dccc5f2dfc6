import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// A navigation item of the sidebar, on a dark or a light background: a symbol and a title that
// wraps rather than being cut off.
HoverButtonChrome {
    id: item

    property bool active: false
    property var tint: undefined
    property real itemHeight: 42
    property real cornerRadius: 11
    property bool darkBackground: true
    property string symbol
    property real symbolSize: 16
    property int symbolWeight: Font.DemiBold
    property real symbolWidth: 24
    property real itemSpacing: 12
    // The logout button gives its title its own weight.
    property var titleWeight: undefined

    readonly property color labelColor: darkBackground && active ? "white"
        : !darkBackground && active ? CorvaneTheme.accent
        : tint !== undefined ? tint
        : darkBackground ? Qt.rgba(1, 1, 1, 0.82) : CorvaneTheme.faded(CorvaneTheme.text, 0.84)

    // The four colour sets: dark or light background, active or not.
    readonly property var colourSet: darkBackground
        ? (active ? [CorvaneTheme.sidebarSelected, CorvaneTheme.faded(CorvaneTheme.sidebarSelected, 0.9),
                     CorvaneTheme.sidebarSelected, "transparent", CorvaneTheme.faded(CorvaneTheme.accent, 0.32)]
                  : [Qt.rgba(1, 1, 1, 0.001), CorvaneTheme.sidebarHover, CorvaneTheme.sidebarSelected,
                     "transparent", CorvaneTheme.faded(CorvaneTheme.accent, 0.16)])
        : (active ? [CorvaneTheme.accentSoft, CorvaneTheme.activeHover, CorvaneTheme.activeHover,
                     CorvaneTheme.faded(CorvaneTheme.accent, 0.08), CorvaneTheme.faded(CorvaneTheme.accent, 0.18)]
                  : [Qt.rgba(1, 1, 1, 0.001), CorvaneTheme.rowHover, CorvaneTheme.controlHover,
                     "transparent", CorvaneTheme.faded(CorvaneTheme.accent, 0.22)])

    radius: cornerRadius
    normalBackground: colourSet[0]
    hoverBackground: colourSet[1]
    pressedBackground: colourSet[2]
    normalBorder: colourSet[3]
    hoverBorder: colourSet[4]
    borderWidth: 0.8
    leftPadding: 10
    rightPadding: 10
    implicitWidth: 200
    // A title that wraps makes the row taller, never cut.
    property real rowPadding: 8
    implicitHeight: Math.max(itemHeight, label.implicitHeight + 2 * rowPadding)

    contentItem: RowLayout {
        spacing: item.itemSpacing
        SymbolImage {
            Layout.preferredWidth: item.symbolWidth
            Layout.alignment: Qt.AlignVCenter
            name: item.symbol
            color: item.labelColor
            font.pixelSize: item.symbolSize
            font.weight: item.symbolWeight
        }
        Text {
            id: label
            objectName: "sidebarItemTitle"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            // Wrapped between words, or syllables, in every script.
            text: LineBreaks.wrapped(item.text, font, width)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: item.labelColor
            font.pixelSize: 13
            font.weight: item.titleWeight !== undefined ? item.titleWeight
                         : item.active ? Font.DemiBold : Font.Medium
        }
    }
}
