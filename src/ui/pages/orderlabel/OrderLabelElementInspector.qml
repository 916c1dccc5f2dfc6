import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The properties of one element, in the popover beside it. Every read and write goes through the
// inspector model, which holds the element binding the editor model handed out.
Rectangle {
    id: inspector
    objectName: "orderLabelElementInspector"

    property OrderLabelEditorModel model
    property string elementId
    readonly property var values: inspectorModel.values
    readonly property string kind: values.kind || ""
    readonly property var alignOptions: [{ label: "左", value: "left" }, { label: "中", value: "center" },
                                         { label: "右", value: "right" }]

    implicitWidth: 330
    implicitHeight: values.popoverHeight || 390
    radius: 10
    color: CorvaneTheme.surface
    border.width: 1
    border.color: CorvaneTheme.border
    property bool fitCard: true

    OrderLabelElementInspectorModel {
        id: inspectorModel
        model: inspector.model
        elementId: inspector.elementId
    }

    component Hint: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: CorvaneTheme.muted
    }
    component Caption: Text {
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: CorvaneTheme.muted
        Layout.fillWidth: true
        elide: Text.ElideRight
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        anchors.margins: 1
        clip: true
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        contentWidth: availableWidth
        contentHeight: stack.implicitHeight + 32

        ColumnLayout {
            id: stack
            x: 16
            y: 16
            width: scroller.availableWidth - 32
            spacing: 14

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    objectName: "inspectorTitle"
                    Layout.fillWidth: true
                    text: qsTr(inspector.values.kindTitle || "")
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: CorvaneTheme.text
                    elide: Text.ElideRight
                }
                ToolButton {
                    objectName: "inspectorRemove"
                    implicitHeight: 26
                    contentItem: Text {
                        text: qsTr("删除")
                        textFormat: Text.PlainText
                        color: CorvaneTheme.danger
                        font.pixelSize: 12
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: inspectorModel.remove()
                }
                ToolButton {
                    objectName: "inspectorClose"
                    implicitWidth: 26
                    implicitHeight: 26
                    text: SystemSymbols.glyph("xmark")
                    font.family: SystemSymbols.fontFamily
                    PlainToolTip.visible: hovered
                    PlainToolTip.text: qsTr("关闭")
                    onClicked: inspectorModel.close()
                }
            }

            // Text. A positioner, not a layout: a wrapped hint laid out first at a passing width
            // changes its height while a layout places it, and the layout kept the stale place
            // (the next rows drawn over the drag hint below); a Column follows every height.
            Column {
                id: textSection
                visible: inspector.kind === "text"
                Layout.fillWidth: true
                spacing: 10
                ScrollView {
                    visible: !!inspector.values.isLiteral
                    width: textSection.width
                    height: 72
                    TextArea {
                        objectName: "inspectorText"
                        text: inspector.values.text || ""
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 12
                        background: Rectangle { border.width: 1; border.color: CorvaneTheme.border; radius: 4 }
                        // Past the limit the model keeps what was there; the caret stays where it was.
                        onTextChanged: if (activeFocus && text !== inspector.values.text)
                                           cursorPosition = inspectorModel.editText("text", text, cursorPosition)
                    }
                }
                Caption {
                    objectName: "inspectorSourceCaption"
                    visible: !inspector.values.isLiteral
                    width: textSection.width
                    text: inspector.values.sourceCaption || ""
                }
                TextField {
                    objectName: "inspectorPrefix"
                    visible: !inspector.values.isLiteral
                    width: textSection.width
                    implicitHeight: 28
                    font.pixelSize: 12
                    placeholderText: qsTr("显示前缀")
                    text: inspector.values.prefix || ""
                    onTextEdited: cursorPosition = inspectorModel.editText("prefix", text, cursorPosition)
                }
                OrderLabelFontStepper {
                    width: textSection.width
                    title: "字号"
                    valueUm: inspector.values.fontSizeUm || 0
                    onStepped: value => inspectorModel.set("fontSizeUm", value)
                }
                Hint {
                    width: textSection.width
                    text: qsTr("字号为上限，内容较多时自动缩小以完整显示。")
                }
                OrderCustomizationToggleStyle {
                    text: qsTr("粗体")
                    on: !!inspector.values.bold
                    onChangeRequested: value => inspectorModel.set("bold", value)
                }
                ChoiceGroup {
                    width: textSection.width
                    title: "对齐"
                    options: inspector.alignOptions
                    selection: inspector.values.align
                    minItemWidth: 52
                    itemHorizontalPadding: 12
                    onSelected: value => inspectorModel.set("align", value)
                }
            }

            // Item table; a Column for the same reason as the text's.
            Column {
                id: tableSection
                visible: inspector.kind === "table"
                Layout.fillWidth: true
                spacing: 10
                Caption {
                    width: tableSection.width
                    text: qsTr("显示列")
                }
                Flow {
                    width: tableSection.width
                    spacing: 9
                    Repeater {
                        model: inspectorModel.columnOptions
                        CheckBox {
                            required property var modelData
                            objectName: "inspectorColumn-" + modelData.field
                            text: qsTr(modelData.title)
                            font.pixelSize: 11
                            checked: modelData.on
                            enabled: modelData.enabled
                            onToggled: {
                                inspectorModel.setColumnEnabled(modelData.field, checked)
                                checked = Qt.binding(() => modelData.on)
                            }
                        }
                    }
                }
                OrderCustomizationToggleStyle {
                    objectName: "inspectorShowHeader"
                    text: qsTr("显示表头")
                    on: inspector.values.showHeader !== false
                    onChangeRequested: value => inspectorModel.set("showHeader", value)
                }
                OrderLabelFontStepper {
                    width: tableSection.width
                    title: "正文"
                    valueUm: inspector.values.tableFontSizeUm || 3000
                    onStepped: value => inspectorModel.set("tableFontSizeUm", value)
                }
                OrderLabelFontStepper {
                    width: tableSection.width
                    title: "表头"
                    valueUm: inspector.values.headerFontSizeUm || 3000
                    onStepped: value => inspectorModel.set("headerFontSizeUm", value)
                }
                Hint {
                    width: tableSection.width
                    text: qsTr("字号为上限，表头与商品内容自动按比例缩小。")
                }
                Caption {
                    width: tableSection.width
                    text: qsTr("列宽比例")
                }
                Repeater {
                    model: inspectorModel.columns
                    RowLayout {
                        required property var modelData
                        width: tableSection.width
                        spacing: 4
                        Text {
                            Layout.preferredWidth: 70
                            text: qsTr(modelData.title)
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            elide: Text.ElideRight
                            color: CorvaneTheme.text
                        }
                        Slider {
                            objectName: "inspectorSlider-" + modelData.field
                            Layout.fillWidth: true
                            from: 0
                            to: 100
                            value: modelData.percentage
                            enabled: modelData.adjustable
                            onMoved: inspectorModel.setColumnPercentage(modelData.field, value)
                        }
                        Text {
                            Layout.preferredWidth: 36
                            text: modelData.percentText
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            horizontalAlignment: Text.AlignRight
                            color: CorvaneTheme.text
                        }
                    }
                }
            }

            Hint {
                visible: inspector.kind === "barcode"
                text: qsTr("Code 128 · 订单号") + "\n" + qsTr("左右各保留 10 个模块静区，尺寸至少 50 × 10 mm")
            }
            Hint {
                visible: inspector.kind === "qr"
                text: qsTr("订单号二维码 · 保留四个模块静区")
            }
            Hint { text: qsTr("拖动画布上的边点或角点可调整宽高") }

            // Advanced
            Button {
                id: advancedToggle
                objectName: "inspectorAdvanced"
                property bool expanded: false
                flat: true
                Layout.fillWidth: true
                implicitHeight: 26
                onClicked: expanded = !expanded
                contentItem: RowLayout {
                    spacing: 5
                    SymbolImage {
                        name: advancedToggle.expanded ? "chevron.down" : "chevron.right"
                        color: CorvaneTheme.muted
                        font.pixelSize: 12
                    }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("高级设置")
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: CorvaneTheme.text
                        elide: Text.ElideRight
                    }
                }
                background: Item {}
            }
            ColumnLayout {
                visible: advancedToggle.expanded
                Layout.fillWidth: true
                Layout.topMargin: 10
                spacing: 10
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    OrderLabelMMField {
                        Layout.fillWidth: true
                        title: "X"
                        valueUm: inspector.values.xUm || 0
                        onCommitted: value => inspectorModel.set("xUm", value)
                    }
                    OrderLabelMMField {
                        Layout.fillWidth: true
                        title: "Y"
                        valueUm: inspector.values.yUm || 0
                        onCommitted: value => inspectorModel.set("yUm", value)
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    OrderLabelMMField {
                        Layout.fillWidth: true
                        title: "宽"
                        valueUm: inspector.values.widthUm || 0
                        onCommitted: value => inspectorModel.set("widthUm", value)
                    }
                    OrderLabelMMField {
                        Layout.fillWidth: true
                        title: "高"
                        enabled: !!inspector.values.heightEnabled
                        valueUm: inspector.values.heightUm || 0
                        onCommitted: value => inspectorModel.set("heightUm", value)
                    }
                }
                ColumnLayout {
                    visible: inspector.kind === "text"
                    Layout.fillWidth: true
                    spacing: 10
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            text: qsTr("内容")
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: CorvaneTheme.text
                        }
                        Select {
                            objectName: "inspectorSource"
                            Layout.fillWidth: true
                            options: inspectorModel.sourceOptions
                            selection: inspector.values.sourceIndex
                            onPicked: value => inspectorModel.set("source", value)
                        }
                    }
                    TextField {
                        objectName: "inspectorSuffix"
                        Layout.fillWidth: true
                        implicitHeight: 28
                        font.pixelSize: 12
                        placeholderText: qsTr("后缀")
                        text: inspector.values.suffix || ""
                        onTextEdited: cursorPosition = inspectorModel.editText("suffix", text, cursorPosition)
                    }
                    OrderLabelMMField {
                        Layout.fillWidth: true
                        title: "行距"
                        valueUm: inspector.values.lineSpacingUm || 0
                        onCommitted: value => inspectorModel.set("lineSpacingUm", value)
                    }
                    OrderLabelMMField {
                        Layout.fillWidth: true
                        title: "内边距"
                        valueUm: inspector.values.paddingUm || 0
                        onCommitted: value => inspectorModel.set("paddingUm", value)
                    }
                }
                ColumnLayout {
                    visible: inspector.kind === "table"
                    Layout.fillWidth: true
                    spacing: 10
                    Repeater {
                        model: inspectorModel.columns
                        Rectangle {
                            required property var modelData
                            Layout.fillWidth: true
                            implicitHeight: card.implicitHeight + 18
                            radius: 7
                            color: CorvaneTheme.background
                            ColumnLayout {
                                id: card
                                x: 9
                                y: 9
                                width: parent.width - 18
                                spacing: 7
                                TextField {
                                    Layout.fillWidth: true
                                    implicitHeight: 28
                                    font.pixelSize: 12
                                    placeholderText: qsTr("表头")
                                    text: modelData.title
                                    onTextEdited: inspectorModel.setColumnTitle(modelData.field, text)
                                }
                                ChoiceGroup {
                                    Layout.fillWidth: true
                                    title: "对齐"
                                    options: inspector.alignOptions
                                    selection: modelData.align
                                    minItemWidth: 52
                                    itemHorizontalPadding: 12
                                    onSelected: value => inspectorModel.setColumnAlign(modelData.field, value)
                                }
                            }
                        }
                    }
                    OrderLabelMMField {
                        Layout.fillWidth: true
                        title: "行距"
                        valueUm: inspector.values.tableLineSpacingUm || 0
                        onCommitted: value => inspectorModel.set("tableLineSpacingUm", value)
                    }
                    OrderLabelMMField {
                        Layout.fillWidth: true
                        title: "内边距"
                        valueUm: inspector.values.tablePaddingUm || 0
                        onCommitted: value => inspectorModel.set("tablePaddingUm", value)
                    }
                    OrderLabelMMField {
                        Layout.fillWidth: true
                        title: "边框"
                        valueUm: inspector.values.tableBorderWidthUm || 0
                        onCommitted: value => inspectorModel.set("tableBorderWidthUm", value)
                    }
                    Hint { text: qsTr("缩至最小字号仍放不下时，请增大表格或减小内边距；不会省略商品信息打印。") }
                }
                OrderLabelMMField {
                    visible: inspector.kind === "line" || inspector.kind === "rect"
                    Layout.fillWidth: true
                    title: "线宽"
                    valueUm: inspector.values.borderWidthUm || 0
                    onCommitted: value => inspectorModel.set("borderWidthUm", value)
                }
                OrderCustomizationToggleStyle {
                    visible: !!inspector.values.showsMirror
                    text: qsTr("镜像")
                    on: !!inspector.values.mirror
                    onChangeRequested: value => inspectorModel.set("mirror", value)
                }
                ChoiceGroup {
                    Layout.fillWidth: true
                    title: "旋转"
                    options: [{ label: "0°", value: 0 }, { label: "180°", value: 180 }]
                    selection: inspector.values.rotation
                    minItemWidth: 64
                    itemHorizontalPadding: 12
                    onSelected: value => inspectorModel.set("rotation", value)
                }
            }
        }
    }
}
