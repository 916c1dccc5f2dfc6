import QtQuick
import Nimbrel

// The danmakuCookieTest route's place in the shell until the page itself is built.
RoutePlaceholderPage {
    objectName: "danmakuCookieTestPage"
    title: "直播授权测试"
}
