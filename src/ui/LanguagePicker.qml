import QtQuick
import QtQuick.Controls
import Nimbrel

// The interface language menu; the names are the languages' own and never translated.
Button {
    id: picker
    objectName: "AppLanguagePicker"
    flat: true
    text: "\u25CE  " + App.languageLabel
    font.pixelSize: 13
    implicitHeight: Math.max(34, implicitContentHeight + topPadding + bottomPadding)
    implicitWidth: Math.min(190, Math.max(100, implicitContentWidth + leftPadding + rightPadding))
    Accessible.name: qsTr("语言")
    onClicked: menu.open()

    Menu {
        id: menu
        objectName: "languageMenu"
        y: picker.height
        Instantiator {
            model: App.languageOptions
            delegate: MenuItem {
                required property var modelData
                objectName: "language-" + modelData.code
                text: (modelData.code === App.language.code ? "\u2713 " : "") + modelData.name
                onTriggered: App.chooseLanguage(modelData.code)
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
