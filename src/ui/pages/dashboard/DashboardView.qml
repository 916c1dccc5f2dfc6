import QtQuick
import Nimbrel

// The dashboard route's place in the shell until the page itself is built.
RoutePlaceholderPage {
    objectName: "dashboardPage"
    title: "首页"
}
