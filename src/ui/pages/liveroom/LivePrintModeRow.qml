import QtQuick
import QtQuick.Layouts
import Nimbrel

// The print mode row of the live information card: manual or automatic printing. The choice goes
// to the preferences, which reset the engine's automatic work and store it per account.
RowLayout {
    id: row
    objectName: "livePrintModeRow"

    // The page's LivePrintPreferencesController.
    property QtObject preferences
    // The page's view model: when given, it shows the live's mode and takes the choice (leaving
    // automatic printing with orders waiting asks first).
    property QtObject viewModel

    spacing: 8

    TextMetrics {
        id: labelWidth
        font.pixelSize: 13
        text: qsTr("打印模式")
    }
    Text {
        text: qsTr("打印模式")
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: CorvaneTheme.muted
        Layout.alignment: Qt.AlignVCenter
        Layout.fillWidth: true
        Layout.maximumWidth: Math.ceil(labelWidth.advanceWidth) + 1
        maximumLineCount: 1
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 10
        elide: Text.ElideRight
    }
    Item { Layout.fillWidth: true }
    ChoiceGroup {
        objectName: "printModeChoice"
        title: ""
        options: row.preferences ? row.preferences.printModeOptions : []
        selection: row.viewModel ? row.viewModel.printMode
                   : row.preferences ? row.preferences.printMode : LivePrintMode.Manual
        minItemWidth: 64
        itemHorizontalPadding: 12
        Layout.preferredWidth: 154
        // A fixed width: the spacer before it takes the rest of the row.
        Layout.fillWidth: false
        onSelected: value => {
            if (row.viewModel)
                row.viewModel.choosePrintMode(value)
            else if (row.preferences)
                row.preferences.printMode = value
        }
    }
}
