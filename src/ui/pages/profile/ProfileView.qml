import QtQuick
import Nimbrel

// The profile route's place in the shell until the page itself is built.
RoutePlaceholderPage {
    objectName: "profilePage"
    title: "个人中心"
}
