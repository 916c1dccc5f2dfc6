import QtQuick
import QtQuick.Controls
import Nimbrel

ApplicationWindow {
    id: window
    objectName: "CorvaneMainWindow"
    title: App.productName
    // The size comes from the window controller before the first show.
    visible: false
    color: CorvaneTheme.background
    locale: Qt.locale(App.language.code)

    // Set by the process entry: the local capture test console instead of the root view.
    property bool showsLocalLiveTest: false

    // What asks this window to close, for the client log's line about the quit.
    property string closeSource: "window"

    // Quitting (the menu, the shortcut, this window's close) asks first when orders are waiting.
    onClosing: (close) => {
        if (!App.isQuitAgreed()) {
            close.accepted = false
            App.requestQuitFrom(closeSource)
        }
        closeSource = "window"
    }

    // Closing by key takes the same road as the window's close button.
    Shortcut {
        objectName: "closeShortcut"
        sequences: [StandardKey.Close]
        onActivated: {
            window.closeSource = "closeKey"
            window.close()
        }
    }

    function editTarget(method) {
        const item = window.activeFocusItem
        if (item && typeof item[method] === "function")
            item[method]()
    }

    menuBar: MenuBar {
        objectName: "mainMenu"
        Menu {
            objectName: "applicationMenu"
            title: App.productName
            Action {
                objectName: "hideAction"
                text: qsTr("隐藏 nimbrel")
                shortcut: "Ctrl+H"
                onTriggered: window.showMinimized()
            }
            MenuSeparator {}
            Action {
                objectName: "quitAction"
                text: qsTr("退出 nimbrel")
                shortcut: StandardKey.Quit
                // Asks what quitting must ask, then ends the process whatever windows are open.
                onTriggered: App.requestQuitFrom("menu")
            }
        }
        Menu {
            objectName: "editMenu"
            title: qsTr("编辑")
            Action { objectName: "undoAction"; text: qsTr("撤销"); shortcut: StandardKey.Undo; onTriggered: window.editTarget("undo") }
            Action { objectName: "redoAction"; text: qsTr("重做"); shortcut: "Ctrl+Shift+Z"; onTriggered: window.editTarget("redo") }
            MenuSeparator {}
            Action { objectName: "cutAction"; text: qsTr("剪切"); shortcut: StandardKey.Cut; onTriggered: window.editTarget("cut") }
            Action { objectName: "copyAction"; text: qsTr("复制"); shortcut: StandardKey.Copy; onTriggered: window.editTarget("copy") }
            Action { objectName: "pasteAction"; text: qsTr("粘贴"); shortcut: StandardKey.Paste; onTriggered: window.editTarget("paste") }
            Action { objectName: "selectAllAction"; text: qsTr("全选"); shortcut: StandardKey.SelectAll; onTriggered: window.editTarget("selectAll") }
        }
        // Pages the shell's navigation does not offer yet; development builds only.
        Menu {
            id: developmentMenu
            objectName: "developmentMenu"
            title: qsTr("开发")
            Action {
                objectName: "merchantOrderPrintAction"
                text: qsTr("订单打印")
                onTriggered: MerchantOrderDevelopment.open()
            }
        }
        Component.onCompleted: if (!MerchantOrderDevelopment.available) removeMenu(developmentMenu)
    }

    Loader {
        objectName: "windowContent"
        anchors.fill: parent
        source: window.showsLocalLiveTest ? "LocalLiveTestView.qml" : "shell/RootView.qml"
    }
}
