import QtQuick
import Nimbrel

// The merchantOrderPrint route's place in the shell until the page itself is built.
RoutePlaceholderPage {
    objectName: "merchantOrderPrintPage"
    title: "订单打印"
}
