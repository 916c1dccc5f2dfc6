import QtQuick
import Nimbrel

// The settings route's place in the shell until the page itself is built.
RoutePlaceholderPage {
    objectName: "settingsPage"
    title: "设置"
}
