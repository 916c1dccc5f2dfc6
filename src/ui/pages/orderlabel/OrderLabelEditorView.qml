import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The order label template editor: the saved templates on the left, the toolbar, element library
// and label canvas in the middle, the template and printer cards on the right. Everything shown
// comes from the editor model through OrderLabelEditorScreen; every control calls one action.
Rectangle {
    id: view
    objectName: "orderLabelEditorView"

    property OrderLabelEditorModel model
    // Present when the host can close the editor; the toolbar then shows a close button.
    property var close: null
    readonly property alias screen: editorScreen
    readonly property bool busy: !!model && model.isBusy
    readonly property bool loading: !!model && model.isLoading

    color: CorvaneTheme.groupedBackground
    implicitWidth: 1180
    implicitHeight: 760

    OrderLabelEditorScreen {
        id: editorScreen
        model: view.model
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        implicitHeight: 1
        color: CorvaneTheme.border
    }
    component PlainSymbolButton: ToolButton {
        property string symbol
        property string help
        implicitWidth: 28
        implicitHeight: 28
        text: SystemSymbols.glyph(symbol)
        font.family: SystemSymbols.fontFamily
        font.pixelSize: 15
        PlainToolTip.visible: hovered && help !== ""
        PlainToolTip.text: qsTr(help)
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }

    // The dragged library row: it carries its payload inside the window.
    Rectangle {
        id: ghost
        objectName: "libraryDragGhost"
        property string dragPayload
        property string title
        visible: Drag.active
        z: 100
        width: 150
        height: 30
        radius: 8
        color: CorvaneTheme.accentSoft
        border.color: CorvaneTheme.accent
        Drag.keys: ["text/plain"]
        Drag.mimeData: { "text/plain": ghost.dragPayload }
        Drag.hotSpot.x: 0
        Drag.hotSpot.y: 0
        Text {
            anchors.fill: parent
            anchors.leftMargin: 10
            verticalAlignment: Text.AlignVCenter
            text: qsTr(ghost.title)
            textFormat: Text.PlainText
            font.pixelSize: 12
            elide: Text.ElideRight
        }
    }

    InspectorWorkspace {
        id: workspace
        anchors.fill: parent
        anchors.margins: 12
        sidebarWidth: 200
        inspectorWidth: 288
        minimumMainWidth: 420
        gap: 12
        enabled: !view.busy
        sidebar: templateList
        main: workspaceCard
        inspector: inspectorColumn
    }

    Component {
        id: templateList
        Item {
            AppCard { anchors.fill: parent; cornerRadius: 12 }
            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 14
                    spacing: 6
                    // The narrow list wraps a long title rather than cutting it.
                    Text {
                        Layout.fillWidth: true
                        Layout.maximumWidth: implicitWidth
                        text: qsTr("订单模板")
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        color: CorvaneTheme.text
                        wrapMode: Text.Wrap
                    }
                    Text {
                        objectName: "templateCount"
                        text: editorScreen.countText
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: CorvaneTheme.muted
                    }
                    Item { Layout.fillWidth: true }
                    PlainSymbolButton {
                        objectName: "templateRefresh"
                        symbol: "arrow.clockwise"
                        help: "刷新订单模板"
                        enabled: !view.loading
                        onClicked: editorScreen.reload()
                    }
                }
                Divider {}
                BusyIndicator {
                    visible: view.loading
                    running: visible
                    Layout.alignment: Qt.AlignHCenter
                    Layout.margins: 8
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                }
                Text {
                    objectName: "templateSyncError"
                    visible: !!view.model && view.model.syncError !== ""
                    Layout.fillWidth: true
                    Layout.margins: 8
                    text: qsTr("同步失败 · 显示本机缓存")
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: "orange"
                    wrapMode: Text.Wrap
                    HoverHandler { id: syncHover }
                    PlainToolTip.visible: syncHover.hovered
                    PlainToolTip.text: view.model ? view.model.syncError : ""
                }
                ScrollView {
                    id: listScroller
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                    contentWidth: availableWidth
                    ListView {
                        id: cards
                        objectName: "templateCards"
                        model: editorScreen.templateCards
                        spacing: 10
                        topMargin: 10
                        bottomMargin: 10
                        leftMargin: 10
                        rightMargin: 10
                        delegate: templateCard
                        footer: Text {
                            objectName: "templateEmpty"
                            visible: editorScreen.showsEmptyList
                            width: cards.width - 20
                            height: visible ? implicitHeight + 48 : 0
                            text: qsTr("暂无已保存模板")
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            wrapMode: Text.Wrap
                            font.pixelSize: 11
                            color: CorvaneTheme.muted
                        }
                    }
                }
                Divider {}
                OrderCustomizationButtonStyle {
                    objectName: "newTemplate"
                    Layout.fillWidth: true
                    Layout.margins: 10
                    symbol: "plus"
                    text: qsTr("新建模板")
                    onClicked: editorScreen.newTemplate()
                }
            }
        }
    }

    Component {
        id: templateCard
        Rectangle {
            id: card
            required property var modelData
            required property int index
            objectName: "templateCard-" + modelData.id
            width: ListView.view.width - 20
            implicitHeight: cardColumn.implicitHeight + 20
            height: implicitHeight
            radius: 10
            color: modelData.editing ? CorvaneTheme.accentSoft : CorvaneTheme.surface
            border.width: modelData.editing ? 2 : 1
            border.color: modelData.editing ? CorvaneTheme.accent : CorvaneTheme.border
            property bool fitCard: true
            // Only Tab gives the card the keyboard: a click opens it without taking the focus.
            Rectangle {
                objectName: "templateCardFocusRing"
                anchors.fill: parent
                anchors.margins: -3
                visible: cardFace.activeFocus
                radius: card.radius + 3
                color: "transparent"
                border.width: 2
                border.color: CorvaneTheme.accent
            }
            ColumnLayout {
                id: cardColumn
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 8
                // The card opens its template: Tab reaches it, Space or Return opens it.
                Item {
                    id: cardFace
                    objectName: "templateCardFace"
                    Layout.fillWidth: true
                    implicitHeight: cardTop.implicitHeight
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: card.modelData.name
                    Keys.onSpacePressed: editorScreen.openTemplate(card.modelData.id)
                    Keys.onReturnPressed: editorScreen.openTemplate(card.modelData.id)
                    Keys.onEnterPressed: editorScreen.openTemplate(card.modelData.id)
                    // The list scrolls to the card the keyboard moved to.
                    onActiveFocusChanged: if (activeFocus) card.ListView.view.positionViewAtIndex(card.index, ListView.Contain)
                    ColumnLayout {
                        id: cardTop
                        width: parent.width
                        spacing: 8
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 112
                            color: "white"
                            OrderLabelThumbnailItem {
                                id: thumbnail
                                anchors.fill: parent
                                templateId: card.modelData.id
                                revision: card.modelData.revision
                                templateLayout: card.modelData.templateLayout
                                dpi: editorScreen.previewDpi
                                language: App.language.code
                                turn: editorScreen.rotation
                            }
                            SymbolImage {
                                anchors.centerIn: parent
                                visible: !thumbnail.hasImage
                                name: "doc"
                                color: CorvaneTheme.muted
                                font.pixelSize: 22
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: card.modelData.name
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            color: CorvaneTheme.text
                        }
                        Text {
                            visible: card.modelData.sizeLine !== ""
                            Layout.fillWidth: true
                            text: card.modelData.sizeLine
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: CorvaneTheme.muted
                        }
                        Text {
                            Layout.fillWidth: true
                            text: editorScreen.outputLine
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            color: CorvaneTheme.muted
                            elide: Text.ElideRight
                        }
                    }
                    MouseArea {
                        objectName: "templateCardOpen"
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: editorScreen.openTemplate(card.modelData.id)
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    SymbolImage {
                        visible: card.modelData.editing
                        name: "checkmark.circle.fill"
                        color: CorvaneTheme.accent
                        font.pixelSize: 12
                    }
                    Text {
                        visible: card.modelData.editing
                        Layout.fillWidth: true
                        text: qsTr("正在编辑")
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: CorvaneTheme.accent
                        elide: Text.ElideRight
                    }
                    Item { Layout.fillWidth: true; visible: !card.modelData.editing }
                    PlainSymbolButton {
                        objectName: "templateDelete"
                        symbol: "trash"
                        help: "删除模板"
                        palette.buttonText: CorvaneTheme.muted
                        onClicked: editorScreen.askDelete(card.modelData.id)
                    }
                }
            }
        }
    }

    Component {
        id: workspaceCard
        Item {
            AppCard { anchors.fill: parent; cornerRadius: 12 }
            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                SingleLineControlBar {
                    id: toolbar
                    Layout.fillWidth: true
                    Layout.margins: 12
                    controlHeight: 34
                    spacing: 10
                    Text {
                        id: toolbarName
                        objectName: "toolbarName"
                        height: 34
                        // The whole name while the bar has room beside the other items.
                        width: Math.max(0, Math.min(implicitWidth, toolbar.width - (unsaved.visible ? unsaved.width + toolbar.spacing : 0)
                                                    - saveButton.implicitWidth - (closeButton.visible ? closeButton.width + toolbar.spacing : 0)
                                                    - 2 * toolbar.spacing))
                        text: editorScreen.toolbarName
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        color: CorvaneTheme.text
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Text {
                        id: unsaved
                        objectName: "toolbarUnsaved"
                        visible: !!view.model && view.model.isDirty
                        height: 34
                        text: qsTr("未保存")
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: CorvaneTheme.muted
                        verticalAlignment: Text.AlignVCenter
                    }
                    // The flexible space: whatever the other items leave.
                    Item {
                        height: 34
                        width: Math.max(0, toolbar.width - toolbarName.width - (unsaved.visible ? unsaved.width + toolbar.spacing : 0)
                                        - saveButton.implicitWidth - (closeButton.visible ? closeButton.width + toolbar.spacing : 0)
                                        - 2 * toolbar.spacing)
                    }
                    OrderCustomizationButtonStyle {
                        id: saveButton
                        objectName: "saveTemplate"
                        y: 1
                        primary: true
                        symbol: "square.and.arrow.down"
                        text: qsTr("保存模板")
                        enabled: !view.loading
                        onClicked: editorScreen.save()
                    }
                    PlainSymbolButton {
                        id: closeButton
                        visible: !!view.close
                        y: 3
                        symbol: "xmark"
                        help: "关闭"
                        onClicked: editorScreen.requestClose(view.close)
                    }
                }
                Divider {}
                RowLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 0
                    ScrollView {
                        id: libraryScroller
                        objectName: "elementLibrary"
                        Layout.preferredWidth: 172
                        Layout.fillHeight: true
                        clip: true
                        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                        contentWidth: availableWidth
                        contentHeight: library.implicitHeight + 20
                        background: Rectangle { color: CorvaneTheme.surface }
                        ColumnLayout {
                            id: library
                            x: 10
                            y: 10
                            width: libraryScroller.availableWidth - 20
                            spacing: 8
                            Text {
                                Layout.fillWidth: true
                                Layout.bottomMargin: 4
                                text: qsTr("添加元素")
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.Bold
                                color: CorvaneTheme.text
                                elide: Text.ElideRight
                            }
                            Repeater {
                                model: editorScreen.libraryFields
                                delegate: libraryRow
                            }
                            Divider { Layout.topMargin: 4; Layout.bottomMargin: 4 }
                            Repeater {
                                model: editorScreen.libraryComponents
                                delegate: libraryRow
                            }
                        }
                    }
                    Rectangle { Layout.fillHeight: true; Layout.preferredWidth: 1; color: CorvaneTheme.border }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        spacing: 0
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            color: CorvaneTheme.groupedBackground
                            clip: true
                            ScrollView {
                                id: stage
                                objectName: "canvasStage"
                                anchors.fill: parent
                                ScrollBar.vertical.policy: ScrollBar.AsNeeded
                                ScrollBar.horizontal.policy: ScrollBar.AsNeeded
                                readonly property size stageSize: DesignRules.stageSize(
                                    Qt.size(parent.width, parent.height),
                                    Qt.size(labelCanvas.width + 48, labelCanvas.height + 48))
                                contentWidth: stageSize.width
                                contentHeight: stageSize.height
                                Item {
                                    width: stage.stageSize.width
                                    height: stage.stageSize.height
                                    OrderLabelCanvas {
                                        id: labelCanvas
                                        objectName: "orderLabelCanvas"
                                        screen: editorScreen
                                        x: (parent.width - width) / 2
                                        y: 24
                                    }
                                }
                            }
                        }
                        Text {
                            objectName: "previewMessage"
                            visible: editorScreen.messageText !== ""
                            Layout.fillWidth: true
                            Layout.margins: 10
                            text: editorScreen.messageText
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            // A few lines at most: the canvas above stays in view whatever the message.
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            color: editorScreen.messageIsError ? CorvaneTheme.danger : "orange"
                        }
                    }
                }
            }
        }
    }

    Component {
        id: libraryRow
        HoverRow {
            id: row
            required property var modelData
            objectName: "libraryRow-" + modelData.id
            readonly property string dragPayload: modelData.payload
            Layout.fillWidth: true
            implicitHeight: 40
            radius: 9
            normalBackground: CorvaneTheme.groupedBackground
            activeBackground: CorvaneTheme.accentSoft
            hoverBackground: CorvaneTheme.rowHover
            activeHoverBackground: CorvaneTheme.activeHover
            normalBorder: CorvaneTheme.border
            hoverBorder: CorvaneTheme.faded(CorvaneTheme.accent, 0.28)
            borderWidth: 0.8
            choosable: true
            onActivated: editorScreen.addItem(row.modelData.id)
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 7
                SymbolImage {
                    Layout.preferredWidth: 17
                    name: row.modelData.icon
                    color: CorvaneTheme.muted
                    font.pixelSize: 14
                }
                Text {
                    Layout.fillWidth: true
                    text: qsTr(row.modelData.title)
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: CorvaneTheme.text
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    fontSizeMode: Text.Fit
                    minimumPixelSize: 9
                    Layout.fillHeight: true
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                SymbolImage {
                    name: "line.3.horizontal"
                    color: CorvaneTheme.muted
                    font.pixelSize: 10
                }
            }
            MouseArea {
                id: rowArea
                objectName: "libraryRowArea"
                anchors.fill: parent
                hoverEnabled: true
                preventStealing: true
                cursorShape: Qt.OpenHandCursor
                property point pressedAt
                property bool dragged: false
                PlainToolTip.visible: containsMouse && !pressed
                PlainToolTip.delay: 800
                PlainToolTip.text: row.modelData.help
                // The ghost's top-left corner is the pointer: the drop point is where it is released.
                function follow(mouse) {
                    const p = rowArea.mapToItem(view, mouse.x, mouse.y)
                    ghost.x = p.x
                    ghost.y = p.y
                }
                onPressed: mouse => {
                    pressedAt = Qt.point(mouse.x, mouse.y)
                    dragged = false
                    ghost.dragPayload = row.modelData.payload
                    ghost.title = row.modelData.title
                    follow(mouse)
                }
                onPositionChanged: mouse => {
                    if (!pressed)
                        return
                    follow(mouse)
                    if (!dragged && Math.hypot(mouse.x - pressedAt.x, mouse.y - pressedAt.y) >= 4) {
                        dragged = true
                        ghost.Drag.active = true
                    }
                }
                onClicked: {
                    if (!dragged)
                        editorScreen.addItem(row.modelData.id)
                }
                onReleased: {
                    if (ghost.Drag.active) {
                        ghost.Drag.drop()
                        ghost.Drag.active = false
                    }
                }
                onCanceled: ghost.Drag.active = false
            }
        }
    }

    Component {
        id: inspectorColumn
        OrderLabelInspectorColumn {
            screen: editorScreen
        }
    }
}
