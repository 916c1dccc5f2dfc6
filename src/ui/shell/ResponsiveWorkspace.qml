import QtQuick
import QtQuick.Controls

// Gives a route page all the space it is offered. The locale of the selected language comes
// from the window, as for every control.
Pane {
    objectName: "responsiveWorkspace"
    padding: 0
    background: null
}
