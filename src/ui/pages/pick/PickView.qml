import QtQuick
import Nimbrel

// The pick route's place in the shell until the page itself is built.
RoutePlaceholderPage {
    objectName: "pickPage"
    title: "理货端"
}
