import QtQuick
import QtQuick.Controls
import Nimbrel

// The interface language menu; the names are the languages' own and never translated.
Button {
    id: picker
    objectName: "AppLanguagePicker"
    flat: true
    text: App.languageLabel
    font.pixelSize: 13
    implicitHeight: Math.max(34, implicitContentHeight + topPadding + bottomPadding)
    implicitWidth: Math.min(190, Math.max(100, implicitContentWidth + leftPadding + rightPadding))
    Accessible.name: qsTr("语言")
    onClicked: menu.open()

    contentItem: Row {
        spacing: 6
        SymbolImage {
            objectName: "languagePickerGlobe"
            anchors.verticalCenter: parent.verticalCenter
            name: "globe"
            font.pixelSize: 16
            color: pickerLabel.color
        }
        Text {
            id: pickerLabel
            objectName: "languagePickerLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: picker.text
            textFormat: Text.PlainText
            font.pixelSize: picker.font.pixelSize
            font.family: App.languageLabelFontFamily !== "" ? App.languageLabelFontFamily : picker.font.family
            color: picker.visualFocus ? picker.palette.highlight : picker.palette.windowText
        }
    }

    // The entries are made when the menu first opens: each draws its name in its own script's
    // font, and loading those fonts with the sign-in page slowed every start.
    property bool menuWanted: false

    Menu {
        id: menu
        objectName: "languageMenu"
        // A menu lies above a question shown in its window: it closes then.
        ModalLayer.onCoveredChanged: if (ModalLayer.covered) close()
        y: picker.height
        onAboutToShow: picker.menuWanted = true
        Instantiator {
            active: picker.menuWanted
            model: App.languageOptions
            delegate: MenuItem {
                id: entry
                required property var modelData
                readonly property bool isCurrent: modelData.code === App.language.code
                objectName: "language-" + modelData.code
                text: modelData.name
                contentItem: Row {
                    spacing: 6
                    SymbolImage {
                        objectName: "languageCheckmark"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: entry.isCurrent
                        name: "checkmark"
                        font.pixelSize: 15
                        color: entryLabel.color
                    }
                    Text {
                        id: entryLabel
                        anchors.verticalCenter: parent.verticalCenter
                        objectName: "languageName"
                        text: entry.text
                        textFormat: Text.PlainText
                        font.pixelSize: entry.font.pixelSize
                        font.family: entry.modelData.fontFamily !== "" ? entry.modelData.fontFamily : entry.font.family
                        color: entry.highlighted ? entry.palette.highlightedText : entry.palette.windowText
                    }
                }
                onTriggered: App.chooseLanguage(modelData.code)
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
