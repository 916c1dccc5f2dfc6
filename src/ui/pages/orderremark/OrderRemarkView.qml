import QtQuick
import Nimbrel

// The orderRemark route's place in the shell until the page itself is built.
RoutePlaceholderPage {
    objectName: "orderRemarkPage"
    title: "订单一键备注"
}
