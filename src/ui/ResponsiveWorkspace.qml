import QtQuick
import QtQuick.Controls
import Nimbrel

// Gives a route page all the space it is offered and the locale of the selected language.
Pane {
    objectName: "responsiveWorkspace"
    padding: 0
    background: null
    locale: Qt.locale(App.language.code)
}
