pragma Singleton
import QtQuick

QtObject {
    readonly property color background: Qt.rgba(245 / 255, 246 / 255, 248 / 255, 1)
    readonly property color surface: Qt.rgba(1, 1, 1, 1)
    readonly property color border: Qt.rgba(225 / 255, 228 / 255, 232 / 255, 1)
    readonly property color text: Qt.rgba(27 / 255, 30 / 255, 36 / 255, 1)
    readonly property color muted: Qt.rgba(105 / 255, 113 / 255, 125 / 255, 1)
    readonly property color accent: Qt.rgba(1, 122 / 255, 0, 1)
    readonly property color accentHover: Qt.rgba(1, 138 / 255, 31 / 255, 1)
    readonly property color accentDark: Qt.rgba(232 / 255, 95 / 255, 0, 1)
    readonly property color accentSoft: Qt.rgba(1, 240 / 255, 226 / 255, 1)
    readonly property color controlHover: Qt.rgba(1, 247 / 255, 239 / 255, 1)
    readonly property color danger: Qt.rgba(1, 59 / 255, 48 / 255, 1)
    readonly property color accentShadow: Qt.rgba(1, 122 / 255, 0, 0.18)

    function faded(colour, amount) { return Qt.rgba(colour.r, colour.g, colour.b, colour.a * amount) }
    // The colour of a confirmation's tone ("destructive" or "primary").
    function toneColor(tone) { return tone === "destructive" ? danger : accent }
}
