import QtQuick
import QtQuick.Controls
import Nimbrel

// The local capture test console's place in the window until the console itself is built.
Item {
    objectName: "localLiveTestView"
    Label {
        anchors.centerIn: parent
        text: qsTr("本地弹幕测试")
        textFormat: Text.PlainText
        color: CorvaneTheme.muted
        font.pixelSize: 18
    }
}
