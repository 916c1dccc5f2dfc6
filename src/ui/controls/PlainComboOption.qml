import QtQuick
import QtQuick.Controls
import Nimbrel

// One option of a ComboBox's list, drawn as plain text: Qt's own option reads its label as markup,
// and the options are often outside names (rooms, printers, rules). `combo` is the box it serves.
ItemDelegate {
    id: option
    required property ComboBox combo
    required property int index
    required property var model
    required property var modelData
    width: ListView.view ? ListView.view.width : implicitWidth
    text: {
        if (!combo || !combo.textRole)
            return modelData === undefined || modelData === null ? "" : String(modelData)
        const value = Array.isArray(combo.model) ? modelData[combo.textRole] : model[combo.textRole]
        return value === undefined || value === null ? "" : String(value)
    }
    highlighted: combo && combo.highlightedIndex === index
    hoverEnabled: combo ? combo.hoverEnabled : true
    font.weight: combo && combo.currentIndex === index ? Font.DemiBold : Font.Normal
    // An open list lies above every item of its window, a question's card too, and its options
    // still took clicks there: it closes when a question or sheet shows in its window.
    ModalLayer.onCoveredChanged: if (ModalLayer.covered && combo) combo.popup.close()
    contentItem: Text {
        text: option.text
        textFormat: Text.PlainText
        font: option.font
        color: option.highlighted ? option.palette.highlightedText : option.palette.text
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
