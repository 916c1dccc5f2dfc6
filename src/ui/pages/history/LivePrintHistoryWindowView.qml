import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Nimbrel

// The print history window: filters, one page of records, the detail of the selected one and
// the redacted export. Every behaviour lives in the view model; this only lays out and binds.
Window {
    id: window
    objectName: "printHistoryWindow"
    property LivePrintHistoryWindowViewModel viewModel

    title: qsTr("打印记录")
    visible: false
    color: CorvaneTheme.surface
    minimumWidth: 820
    minimumHeight: 520

    ExportSaveDialog {
        id: saveDialog
        objectName: "exportDialog"
        title: qsTr("脱敏导出")
        acceptLabel: qsTr("导出")
        nameFilters: ["JSON (*.json)"]
        defaultSuffix: "json"
        onAnswered: (path) => { if (window.viewModel && path !== "") window.viewModel.exportTo(path) }
    }

    ColumnLayout {
        objectName: "windowContent"
        anchors.fill: parent
        spacing: 0
        enabled: window.viewModel !== null
        // Escape closes the window, as Ctrl+W does; it reaches here from whatever holds the keyboard
        // in the window unless that used it (an open list, the save dialog: they close first).
        focus: true
        Keys.onEscapePressed: window.close()

        // Header
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 18
            spacing: 10
            Label {
                text: qsTr("打印记录")
                textFormat: Text.PlainText
                font.pixelSize: 22; font.bold: true
                color: CorvaneTheme.text
            }
            Item { Layout.fillWidth: true }
            Label { text: qsTr("场次"); textFormat: Text.PlainText }
            ComboBox {
                id: sessionPicker
                delegate: PlainComboOption { combo: sessionPicker }
                objectName: "sessionPicker"
                // As wide as its longest option in the language shown ("In progress" ends a
                // label); a room name too long for the header is elided, whole in the tooltip.
                Layout.maximumWidth: 440
                Layout.preferredWidth: Math.max(300, longestLabel + leftPadding + rightPadding
                                                     + (indicator ? indicator.width : 0) + 4)
                readonly property real longestLabel: {
                    let widest = 0
                    for (const option of (Array.isArray(model) ? model : []))
                        widest = Math.max(widest, sessionMetrics.advanceWidth(String(option.label)))
                    return Math.ceil(widest)
                }
                FontMetrics { id: sessionMetrics; font: sessionPicker.font }
                contentItem: Text {
                    objectName: "sessionPickerText"
                    leftPadding: sessionPicker.spacing
                    rightPadding: sessionPicker.spacing
                    text: sessionPicker.displayText
                    textFormat: Text.PlainText
                    font: sessionPicker.font
                    color: sessionPicker.palette.text
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }
                PlainToolTip.text: displayText
                PlainToolTip.visible: hovered && contentItem.truncated
                model: window.viewModel ? window.viewModel.sessionOptions : []
                textRole: "label"
                valueRole: "value"
                // Always the window's own choice: new options (their labels in another language)
                // move a ComboBox to its first item, which read "All" while the list stayed filtered.
                readonly property int shownIndex: window.viewModel
                    ? DesignRules.selectedIndex(window.viewModel.sessionOptions, window.viewModel.selectedSession) : -1
                currentIndex: shownIndex
                onModelChanged: currentIndex = Qt.binding(() => sessionPicker.shownIndex)
                onActivated: (index) => {
                    window.viewModel.selectedSession = valueAt(index)
                    currentIndex = Qt.binding(() => sessionPicker.shownIndex)
                }
            }
            Button {
                objectName: "exportButton"
                text: qsTr("脱敏导出")
                enabled: window.viewModel !== null && !window.viewModel.exportBusy
                contentItem: Row {
                    spacing: 6
                    SymbolImage { name: "square.and.arrow.up"; font.pixelSize: 15; color: CorvaneTheme.text }
                    Label { text: qsTr("脱敏导出"); textFormat: Text.PlainText }
                }
                onClicked: saveDialog.ask(window.viewModel.proposedExportName, window)
            }
        }

        // Room and search
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 18; Layout.rightMargin: 18; Layout.bottomMargin: 12
            spacing: 10
            Label { text: qsTr("直播间"); textFormat: Text.PlainText }
            ComboBox {
                id: roomPicker
                delegate: PlainComboOption { combo: roomPicker }
                objectName: "roomPicker"
                Layout.maximumWidth: 270
                Layout.preferredWidth: 270
                model: window.viewModel ? window.viewModel.roomOptions : []
                textRole: "label"
                valueRole: "value"
                readonly property int shownIndex: window.viewModel
                    ? DesignRules.selectedIndex(window.viewModel.roomOptions, window.viewModel.selectedRoom) : -1
                currentIndex: shownIndex
                onModelChanged: currentIndex = Qt.binding(() => roomPicker.shownIndex)
                onActivated: (index) => {
                    window.viewModel.selectedRoom = valueAt(index)
                    currentIndex = Qt.binding(() => roomPicker.shownIndex)
                }
            }
            TextField {
                objectName: "searchField"
                Layout.fillWidth: true
                placeholderText: qsTr("搜索昵称、弹幕或原因")
                text: window.viewModel ? window.viewModel.searchText : ""
                onTextEdited: window.viewModel.searchText = text
            }
        }

        // State filter
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 18; Layout.rightMargin: 18; Layout.bottomMargin: 12
            spacing: 10
            Label { text: qsTr("处理结果"); textFormat: Text.PlainText }
            // Wraps in the languages whose titles are long rather than leaving the window.
            Flow {
                objectName: "stateFilter"
                Layout.fillWidth: true
                spacing: 0
                Repeater {
                    model: window.viewModel ? window.viewModel.stateOptions : []
                    delegate: Button {
                        required property var modelData
                        text: modelData.label
                        checkable: true
                        checked: window.viewModel && window.viewModel.stateFilter === modelData.value
                        onClicked: window.viewModel.stateFilter = modelData.value
                    }
                }
            }
        }

        Label {
            objectName: "notice"
            visible: text.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: 18; Layout.rightMargin: 18; Layout.bottomMargin: 8
            text: window.viewModel ? window.viewModel.noticeText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: window.viewModel && !window.viewModel.noticeIsWarning ? CorvaneTheme.muted : CorvaneTheme.danger
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: CorvaneTheme.border }

        SplitView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            orientation: Qt.Horizontal

            ColumnLayout {
                SplitView.minimumWidth: 300
                SplitView.preferredWidth: 390
                spacing: 0

                // The newest record comes first. During a live the page is read again every
                // second: at the top the list shows each new record, scrolled down it stays on the
                // records being read and says how many came above.
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    ListView {
                        id: recordList
                        objectName: "recordList"
                        anchors.fill: parent
                        clip: true
                        model: window.viewModel ? window.viewModel.records : null
                        ScrollBar.vertical: ScrollBar { id: recordScrollBar; objectName: "recordScrollBar" }
                        readonly property alias held: newRecordsButton.held
                        readonly property alias newAbove: newRecordsButton.unseen
                        delegate: ItemDelegate {
                            id: row
                            required property string recordId
                            required property string user
                            required property string content
                            required property string kind
                            required property string kindTitle
                            required property string time
                            width: ListView.view.width
                            highlighted: window.viewModel && window.viewModel.selectedId === recordId
                            onClicked: window.viewModel.selectRecord(recordId)
                            contentItem: ColumnLayout {
                                spacing: 5
                                RowLayout {
                                    Layout.fillWidth: true
                                    Label {
                                        Layout.fillWidth: true
                                        text: row.user
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.weight: Font.DemiBold
                                    }
                                    Label { text: row.kindTitle; textFormat: Text.PlainText; font.pixelSize: 11 }
                                    LivePrintHistoryStateIcon { state: row.kind; size: 16 }
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: row.content
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                                Label {
                                    text: row.time
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11
                                    color: CorvaneTheme.muted
                                }
                            }
                        }
                        Label {
                            objectName: "emptyList"
                            anchors.centerIn: parent
                            visible: window.viewModel !== null && recordList.count === 0 && !window.viewModel.loading
                            text: qsTr("暂无符合条件的打印记录")
                            textFormat: Text.PlainText
                            color: CorvaneTheme.muted
                        }
                    }
                    NewRowsButton {
                        id: newRecordsButton
                        objectName: "newRecordsButton"
                        view: recordList
                        bar: recordScrollBar
                        newestFirst: true
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.top: parent.top
                        anchors.topMargin: 10
                        oneText: qsTr("1 条新记录")
                        manyText: qsTr("{0} 条新记录")
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 10
                    Label {
                        objectName: "pagerText"
                        text: window.viewModel ? window.viewModel.pagerText : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: CorvaneTheme.muted
                    }
                    Item { Layout.fillWidth: true }
                    Button {
                        objectName: "previousPage"
                        text: qsTr("上一页")
                        enabled: window.viewModel !== null && window.viewModel.offset > 0 && !window.viewModel.turningPage
                        onClicked: window.viewModel.previousPage()
                    }
                    Button {
                        objectName: "nextPage"
                        text: qsTr("下一页")
                        enabled: window.viewModel !== null && window.viewModel.hasNextPage && !window.viewModel.turningPage
                        onClicked: window.viewModel.nextPage()
                    }
                }
            }

            ScrollView {
                SplitView.minimumWidth: 340
                SplitView.fillWidth: true
                clip: true
                contentWidth: availableWidth

                Item {
                    width: parent ? parent.width : 340
                    implicitHeight: detailPane.visible ? detailPane.implicitHeight + 40 : 80

                    Label {
                        objectName: "noSelection"
                        visible: window.viewModel !== null && window.viewModel.selectedId.length === 0
                        x: 30; y: 30
                        text: qsTr("选择一条记录查看原因")
                        textFormat: Text.PlainText
                        color: CorvaneTheme.muted
                    }
                    LivePrintHistoryDetailPane {
                        id: detailPane
                        objectName: "detailPane"
                        visible: window.viewModel !== null && window.viewModel.selectedId.length > 0
                        x: 20; y: 20
                        width: parent.width - 40
                        detail: window.viewModel ? window.viewModel.detail : ({})
                        onRelatedRequested: (id) => window.viewModel.find(id)
                    }
                }
            }
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: CorvaneTheme.border }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            Label {
                text: qsTr("本机保存 · 场次结束后保留 7 天，到期自动清理")
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: CorvaneTheme.muted
            }
            Item { Layout.fillWidth: true }
            BusyIndicator {
                objectName: "loadingIndicator"
                running: window.viewModel !== null && window.viewModel.loading
                visible: running
                implicitWidth: 18; implicitHeight: 18
            }
        }
    }

    // The export's replace question is asked where the merchant chose the file.
    AppConfirmationOverlay {
        anchors.fill: parent
    }
}
