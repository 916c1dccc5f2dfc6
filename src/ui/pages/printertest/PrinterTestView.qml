import QtQuick
import Nimbrel

// The printerTest route's place in the shell until the page itself is built.
RoutePlaceholderPage {
    objectName: "printerTestPage"
    title: "打印测试"
}
