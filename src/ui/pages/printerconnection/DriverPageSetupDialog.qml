import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The page setup of a print queue: the label paper and the resolution it prints with.
Popup {
    id: dialog
    objectName: "driverPageSetupDialog"

    property DriverPageSetupModel setup

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    // It takes the keyboard as it opens: Tab stays among its controls, and Escape closes it.
    focus: true
    padding: 20
    // As wide as the widest control (a long paper name, translated buttons), never below 320.
    contentWidth: Math.min(Math.max(320, content.implicitWidth), 640)
    closePolicy: Popup.CloseOnEscape
    // Closing by Escape cancels the open request; closed, the keyboard goes back where it was.
    property Item focusBefore: null
    onAboutToShow: focusBefore = content.Window.activeFocusItem
    // Neither button has the keyboard as it opens, whichever had it when it last closed.
    onOpened: ModalLayer.takeKeyboard(dialog.contentItem.parent)
    onClosed: {
        if (setup && setup.active)
            setup.cancel()
        const back = focusBefore
        focusBefore = null
        if (back && back.visible && back.enabled)
            back.forceActiveFocus()
    }
    onSetupChanged: follow()
    Component.onCompleted: follow()

    function follow() {
        if (setup && setup.active && !visible)
            open()
        else if ((!setup || !setup.active) && visible)
            close()
    }

    Connections {
        target: dialog.setup
        function onChanged() { dialog.follow() }
    }

    background: Rectangle {
        radius: 12
        color: CorvaneTheme.surface
        border.color: CorvaneTheme.border
    }

    ColumnLayout {
        id: content
        spacing: 12
        width: dialog.availableWidth

        Label {
            text: qsTr("打印设置")
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: CorvaneTheme.text
        }
        Label {
            text: dialog.setup ? dialog.setup.queueName : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            Layout.fillWidth: true
            // A long queue name is cut rather than widening the dialog.
            Layout.preferredWidth: 0
            color: CorvaneTheme.muted
        }
        Label { text: qsTr("纸张"); textFormat: Text.PlainText; color: CorvaneTheme.text }
        ComboBox {
            id: media
            objectName: "mediaPicker"
            Layout.fillWidth: true
            model: dialog.setup ? dialog.setup.mediaOptions : []
            textRole: "label"
            implicitContentWidthPolicy: ComboBox.WidestText
            currentIndex: dialog.setup ? dialog.setup.mediaIndex : -1
            contentItem: Text {
                leftPadding: 10
                text: media.displayText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
                color: CorvaneTheme.text
            }
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                width: media.width
                highlighted: media.highlightedIndex === index
                contentItem: Text {
                    text: modelData.label
                    textFormat: Text.PlainText
                    color: CorvaneTheme.text
                }
            }
        }
        Label { text: qsTr("分辨率"); textFormat: Text.PlainText; color: CorvaneTheme.text }
        ComboBox {
            id: resolution
            objectName: "resolutionPicker"
            Layout.fillWidth: true
            model: dialog.setup ? dialog.setup.resolutionOptions : []
            implicitContentWidthPolicy: ComboBox.WidestText
            currentIndex: dialog.setup ? dialog.setup.resolutionIndex : -1
            contentItem: Text {
                leftPadding: 10
                text: resolution.displayText
                textFormat: Text.PlainText
                verticalAlignment: Text.AlignVCenter
                color: CorvaneTheme.text
            }
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                width: resolution.width
                highlighted: resolution.highlightedIndex === index
                contentItem: Text {
                    text: modelData
                    textFormat: Text.PlainText
                    color: CorvaneTheme.text
                }
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                objectName: "pageSetupCancel"
                text: qsTr("取消")
                onClicked: dialog.setup.cancel()
            }
            Button {
                objectName: "pageSetupConfirm"
                text: qsTr("确定")
                highlighted: true
                onClicked: dialog.setup.accept(media.currentIndex, resolution.currentIndex)
            }
        }
    }
}
