import QtQuick
import Nimbrel

// The blacklist route's place in the shell until the page itself is built.
RoutePlaceholderPage {
    objectName: "blacklistPage"
    title: "黑名单"
}
