import QtQuick
import Nimbrel

// The liveRooms route's place in the shell until the page itself is built.
RoutePlaceholderPage {
    objectName: "liveRoomsPage"
    title: "扣数打印"
}
