import QtQuick
import Nimbrel

// A route's page until its own work replaces it: the page's title on an empty panel. Every page
// may declare these three properties; the route host fills in those it finds.
Item {
    id: page

    property AppState appState
    property NavigationState navigationState
    property PageActivationState activation
    // The Chinese source title of the page.
    property string title

    EmptyPanel {
        objectName: "routePlaceholderPanel"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: CorvaneTheme.pagePadding
        text: page.title
        icon: "tray"
    }
}
