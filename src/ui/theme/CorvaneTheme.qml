pragma Singleton
import QtQuick

// The application's one palette (sRGB) and the shared lengths and timings of its controls.
QtObject {
    readonly property color background: Qt.rgba(245 / 255, 246 / 255, 248 / 255, 1)
    readonly property color groupedBackground: Qt.rgba(243 / 255, 244 / 255, 246 / 255, 1)
    readonly property color surface: Qt.rgba(1, 1, 1, 1)
    readonly property color sidebar: Qt.rgba(17 / 255, 24 / 255, 32 / 255, 1)
    readonly property color border: Qt.rgba(225 / 255, 228 / 255, 232 / 255, 1)
    readonly property color text: Qt.rgba(27 / 255, 30 / 255, 36 / 255, 1)
    readonly property color muted: Qt.rgba(105 / 255, 113 / 255, 125 / 255, 1)
    readonly property color accent: Qt.rgba(1, 122 / 255, 0, 1)
    readonly property color accentHover: Qt.rgba(1, 138 / 255, 31 / 255, 1)
    readonly property color accentDark: Qt.rgba(232 / 255, 95 / 255, 0, 1)
    readonly property color accentSoft: Qt.rgba(1, 240 / 255, 226 / 255, 1)
    readonly property color controlHover: Qt.rgba(1, 247 / 255, 239 / 255, 1)
    readonly property color rowHover: Qt.rgba(247 / 255, 242 / 255, 236 / 255, 1)
    readonly property color activeHover: Qt.rgba(1, 229 / 255, 204 / 255, 1)
    readonly property color sidebarSelected: Qt.rgba(58 / 255, 42 / 255, 18 / 255, 1)
    readonly property color sidebarHover: Qt.rgba(32 / 255, 42 / 255, 52 / 255, 1)
    readonly property color danger: Qt.rgba(1, 59 / 255, 48 / 255, 1)
    readonly property color success: Qt.rgba(52 / 255, 199 / 255, 89 / 255, 1)
    readonly property color shadowColor: Qt.rgba(0, 0, 0, 0.024)
    readonly property color accentShadow: Qt.rgba(1, 122 / 255, 0, 0.18)

    // Interaction timings (ms) and the pressed and disabled looks every control shares.
    readonly property int hoverDuration: 120
    readonly property int pressDuration: 80
    readonly property int overlayDuration: 160
    readonly property real pressedScale: 0.985
    readonly property real disabledOpacity: 0.56
    // Page margins of routed pages.
    readonly property real pagePadding: 24

    function faded(colour, amount) { return Qt.rgba(colour.r, colour.g, colour.b, colour.a * amount) }
    // The colour of a confirmation's tone ("destructive" or "primary").
    function toneColor(tone) { return tone === "destructive" ? danger : accent }
}
