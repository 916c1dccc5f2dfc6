import QtQuick
import Nimbrel

// A route's page until its own work replaces it: the page's title on an empty panel and a line
// saying the page is not available yet, so a bare title is never taken for a broken page. Every page
// may declare these three properties; the route host fills in those it finds.
Item {
    id: page

    property AppState appState
    property NavigationState navigationState
    property PageActivationState activation
    // The Chinese source title of the page.
    property string title

    EmptyPanel {
        id: panel
        objectName: "routePlaceholderPanel"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: CorvaneTheme.pagePadding
        text: page.title
        icon: "tray"
    }
    Text {
        objectName: "routePlaceholderNote"
        anchors.left: panel.left
        anchors.right: panel.right
        anchors.top: panel.bottom
        anchors.topMargin: 12
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: qsTr("此页面尚未开放，敬请期待。")
        textFormat: Text.PlainText
        color: CorvaneTheme.muted
        font.pixelSize: 13
    }
}
