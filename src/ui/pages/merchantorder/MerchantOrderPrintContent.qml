import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The merchant order page's content: the platform row, the shop and monitoring cards over the order list,
// and the printer, order label and automatic printing cards beside it (below it when narrow).
// Every rule is the page model's; order, buyer and shop texts are drawn as plain text.
Item {
    id: page
    objectName: "merchantOrderPrintContent"

    property MerchantOrderPrintViewModel viewModel
    // The template picker behind "选择模板"; without it the two template buttons do nothing.
    property MerchantOrderTemplatePanel templatePanel
    property bool showingShops: false
    signal shopsRequested()
    signal backdropClicked()
    // The settings column stands beside the orders from 980 points.
    readonly property bool wide: width >= 980
    readonly property size templatePanelSize: templatePanel ? templatePanel.panelSize(width, height) : Qt.size(460, 360)
    readonly property color statusColor: {
        switch (viewModel ? viewModel.monitorState : 1) {
        case 0: return CorvaneTheme.danger
        case 2: case 3: return CorvaneTheme.accent
        case 4: return CorvaneTheme.success
        default: return CorvaneTheme.faded(CorvaneTheme.muted, 0.55)
        }
    }

    component CardTitle: Text {
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: CorvaneTheme.text
        elide: Text.ElideRight
    }
    component Muted: Text {
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: CorvaneTheme.muted
        elide: Text.ElideRight
    }
    component Card: AppCard {
        default property alias content: inner.data
        Layout.fillWidth: true
        implicitHeight: inner.implicitHeight + 32
        ColumnLayout {
            id: inner
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 10
        }
    }
    // The monitoring pulse: a ring that grows and fades only while monitoring, so an idle page
    // draws nothing over and over.
    component Pulse: Item {
        property bool active: false
        property color tint: CorvaneTheme.accent
        implicitWidth: 30
        implicitHeight: 30
        Rectangle {
            id: ring
            anchors.centerIn: parent
            width: 22
            height: 22
            radius: 11
            color: "transparent"
            border.width: 2
            border.color: parent.tint
            visible: parent.active
            SequentialAnimation on scale {
                running: ring.visible
                loops: Animation.Infinite
                NumberAnimation { from: 0.5; to: 1.3; duration: 1200; easing.type: Easing.OutCubic }
            }
            SequentialAnimation on opacity {
                running: ring.visible
                loops: Animation.Infinite
                NumberAnimation { from: 0.9; to: 0; duration: 1200; easing.type: Easing.OutCubic }
            }
        }
        Rectangle { anchors.centerIn: parent; width: 10; height: 10; radius: 5; color: parent.tint }
    }

    // Laid out once the page has its model.
    Loader {
        anchors.fill: parent
        active: !!page.viewModel
        sourceComponent: Item {
            ScrollView {
                id: scroller
                anchors.fill: parent
                contentWidth: availableWidth
                contentHeight: content.implicitHeight + 48
                ScrollBar.vertical.policy: ScrollBar.AsNeeded

                ColumnLayout {
                    id: content
                    x: 24
                    y: 24
                    width: scroller.availableWidth - 48
                    spacing: 16

                    // Platform selector.
                    RowLayout {
                        objectName: "platformRow"
                        spacing: 8
                        Muted { text: qsTr("平台") }
                        Repeater {
                            model: [{ code: "tiktok", label: "TikTok Shop" }, { code: "shopee", label: "Shopee" }]
                            delegate: OrderCustomizationButtonStyle {
                                required property var modelData
                                objectName: "platform_" + modelData.code
                                primary: page.viewModel.platform === modelData.code
                                text: modelData.label
                                onClicked: page.viewModel.setPlatformCode(modelData.code)
                            }
                        }
                    }

                    GridLayout {
                        Layout.fillWidth: true
                        columns: page.wide ? 2 : 1
                        columnSpacing: 16
                        rowSpacing: 16

                        // Main column: shop and monitoring cards, then the orders.
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.minimumWidth: page.wide ? 620 : 0
                            Layout.alignment: Qt.AlignTop
                            spacing: 16

                            GridLayout {
                                Layout.fillWidth: true
                                columns: width >= 620 ? 2 : 1
                                columnSpacing: 16
                                rowSpacing: 16

                                Card {
                                    objectName: "shopCard"
                                    Layout.alignment: Qt.AlignTop
                                    Layout.preferredWidth: 1
                                    Muted { text: qsTr("当前店铺") }
                                    CardTitle {
                                        objectName: "shopLine"
                                        Layout.fillWidth: true
                                        text: page.viewModel.shopLineIsRecord ? page.viewModel.shopLine : qsTr(page.viewModel.shopLine)
                                    }
                                    Muted { Layout.fillWidth: true; text: page.viewModel.shopKey; visible: text !== "" }
                                    RowLayout {
                                        spacing: 8
                                        OrderCustomizationButtonStyle {
                                            objectName: "openShops"
                                            text: qsTr("切换 / 管理店铺")
                                            enabled: page.viewModel.canManageShops
                                            onClicked: page.shopsRequested()
                                        }
                                        OrderCustomizationButtonStyle {
                                            objectName: "addShop"
                                            text: qsTr("添加店铺")
                                            enabled: page.viewModel.canManageShops
                                            onClicked: page.viewModel.addShop()
                                        }
                                    }
                                }

                                Card {
                                    objectName: "monitoringCard"
                                    Layout.alignment: Qt.AlignTop
                                    Layout.preferredWidth: 1
                                    Muted { text: qsTr("订单监听") }
                                    RowLayout {
                                        spacing: 10
                                        Pulse {
                                            objectName: "monitoringPulse"
                                            active: page.viewModel.monitorState === 4
                                            tint: page.statusColor
                                        }
                                        CardTitle {
                                            objectName: "monitoringHeadline"
                                            text: qsTr(page.viewModel.stateTitle)
                                            color: page.statusColor
                                        }
                                    }
                                    Muted {
                                        objectName: "monitoringFailure"
                                        Layout.fillWidth: true
                                        visible: text !== ""
                                        text: qsTr(page.viewModel.stateDetail)
                                        color: CorvaneTheme.danger
                                        wrapMode: Text.Wrap
                                    }
                                    RowLayout {
                                        spacing: 8
                                        OrderCustomizationButtonStyle {
                                            objectName: "toggleMonitoring"
                                            primary: !page.viewModel.isMonitoring
                                            text: page.viewModel.isMonitoring ? qsTr("停止监听") : qsTr("开始监听")
                                            enabled: page.viewModel.canManageShops
                                            onClicked: page.viewModel.isMonitoring ? page.viewModel.stopMonitoring() : page.viewModel.startMonitoring()
                                        }
                                        OrderCustomizationButtonStyle {
                                            objectName: "showWorkbench"
                                            text: qsTr("商家后台")
                                            enabled: page.viewModel.canManageShops
                                            onClicked: page.viewModel.showWorkbench()
                                        }
                                    }
                                }
                            }

                            MerchantOrderList {
                                objectName: "orderCard"
                                Layout.fillWidth: true
                                viewModel: page.viewModel
                            }
                        }

                        // Settings column.
                        ColumnLayout {
                            Layout.fillWidth: !page.wide
                            Layout.preferredWidth: page.wide ? 300 : -1
                            Layout.maximumWidth: page.wide ? 300 : Number.POSITIVE_INFINITY
                            Layout.alignment: Qt.AlignTop
                            spacing: 16

                            Card {
                                objectName: "printerCard"
                                RowLayout {
                                    Layout.fillWidth: true
                                    CardTitle { Layout.fillWidth: true; text: qsTr("打印机") }
                                    Muted {
                                        objectName: "printerBadge"
                                        text: page.viewModel.connectedPrinterID === "" ? qsTr("未连接")
                                              : page.viewModel.printerFault !== "" ? qsTr("未就绪") : qsTr("已连接")
                                        color: page.viewModel.connectedPrinterID === "" ? CorvaneTheme.muted
                                               : page.viewModel.printerFault !== "" ? CorvaneTheme.danger : CorvaneTheme.success
                                    }
                                }
                                // Why the connected printer is not ready, until a job prints or it is connected again.
                                Muted {
                                    objectName: "printerFault"
                                    Layout.fillWidth: true
                                    visible: text !== ""
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 11
                                    color: CorvaneTheme.danger
                                    text: page.viewModel.connectedPrinterID !== "" && page.viewModel.printerFault !== ""
                                          ? qsTr(page.viewModel.printerFault) : ""
                                }
                                Select {
                                    objectName: "printerSelect"
                                    Layout.fillWidth: true
                                    options: page.viewModel.printers.length > 0 ? page.viewModel.printers
                                                                                 : [{ label: qsTr("未发现 USB 打印机"), value: "" }]
                                    selection: page.viewModel.selectedPrinterID
                                    enabled: page.viewModel.canChoosePrinter
                                    onPicked: value => page.viewModel.selectPrinter(value)
                                }
                                Muted {
                                    objectName: "printerDetail"
                                    Layout.fillWidth: true
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    font.pixelSize: 11
                                    text: page.viewModel.selectedPrinterDetailIsRecord ? page.viewModel.selectedPrinterDetail
                                                                                       : qsTr(page.viewModel.selectedPrinterDetail)
                                }
                                Flow {
                                    Layout.fillWidth: true
                                    spacing: 8
                                    OrderCustomizationButtonStyle {
                                        objectName: "reloadPrinters"
                                        text: qsTr("刷新")
                                        enabled: page.viewModel.canRefreshPrinters
                                        onClicked: page.viewModel.reloadOutputSettings()
                                    }
                                    // Once the chosen printer is connected there is nothing to connect: the
                                    // button says so, plain and still.
                                    OrderCustomizationButtonStyle {
                                        objectName: "connectPrinter"
                                        primary: !page.viewModel.selectedPrinterIsConnected
                                        text: page.viewModel.selectedPrinterIsConnected ? qsTr("已连接") : qsTr("连接")
                                        enabled: page.viewModel.canConnectPrinter && !page.viewModel.selectedPrinterIsConnected
                                        onClicked: page.viewModel.requestConnectPrinter()
                                    }
                                    OrderCustomizationButtonStyle {
                                        objectName: "disconnectPrinter"
                                        text: qsTr("断开")
                                        enabled: page.viewModel.canDisconnectPrinter
                                        onClicked: page.viewModel.requestDisconnectPrinter()
                                    }
                                }
                            }

                            Card {
                                objectName: "labelCard"
                                RowLayout {
                                    Layout.fillWidth: true
                                    CardTitle { text: qsTr("订单标签") }
                                    Item { Layout.fillWidth: true }
                                    Muted {
                                        objectName: "labelBadge"
                                        text: page.viewModel.orderTemplateUnavailable ? qsTr("不可用")
                                              : page.viewModel.hasTemplate ? qsTr("自定义") : qsTr("内置模板")
                                        color: page.viewModel.orderTemplateUnavailable ? CorvaneTheme.danger : CorvaneTheme.accent
                                    }
                                }
                                Muted {
                                    objectName: "templateUnavailable"
                                    visible: page.viewModel.orderTemplateUnavailable
                                    Layout.fillWidth: true
                                    wrapMode: Text.Wrap
                                    color: CorvaneTheme.danger
                                    text: qsTr("绑定的模板不可用，请重新选择")
                                }
                                Rectangle {
                                    objectName: "templateThumbnail"
                                    visible: page.viewModel.hasTemplate && !page.viewModel.orderTemplateUnavailable
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: 175
                                    radius: 6
                                    color: "white"
                                    clip: true
                                    OrderLabelThumbnailItem {
                                        id: thumbnail
                                        anchors.fill: parent
                                        templateId: page.viewModel.templateId
                                        revision: page.viewModel.templateRevision
                                        templateLayout: page.viewModel.templateLayout
                                        dpi: page.viewModel.orderPreviewDPI
                                        language: App.language.code
                                        turn: page.viewModel.templateRotation
                                    }
                                    SymbolImage {
                                        anchors.centerIn: parent
                                        visible: !thumbnail.hasImage
                                        name: "doc"
                                        color: CorvaneTheme.muted
                                        font.pixelSize: 22
                                    }
                                }
                                CardTitle {
                                    objectName: "templateName"
                                    visible: page.viewModel.hasTemplate && !page.viewModel.orderTemplateUnavailable
                                    Layout.fillWidth: true
                                    font.pixelSize: 13
                                    text: page.viewModel.templateName
                                }
                                Muted {
                                    visible: page.viewModel.hasTemplate && !page.viewModel.orderTemplateUnavailable
                                    text: page.viewModel.sizeSummary
                                }
                                ColumnLayout {
                                    objectName: "paperSizeEditor"
                                    visible: !page.viewModel.hasTemplate && !page.viewModel.orderTemplateUnavailable
                                    enabled: page.viewModel.canEditPaper
                                    spacing: 7
                                    Muted { text: qsTr("标签纸尺寸") }
                                    RowLayout {
                                        spacing: 7
                                        // Held while typed: the monitor's refreshes leave the entry
                                        // alone, and a print first commits it (EditCommit).
                                        HeldTextField {
                                            id: paperWidthField
                                            objectName: "paperWidth"
                                            Layout.preferredWidth: 68
                                            placeholderText: qsTr("宽")
                                            // Written again in a newly chosen language, which reads it.
                                            heldText: { void App.language.code; return page.viewModel.paperText(page.viewModel.paperWidthMM) }
                                            onCommitted: (typed) => page.viewModel.commitPaperWidth(typed)
                                        }
                                        Muted { text: "×" }
                                        HeldTextField {
                                            id: paperHeightField
                                            objectName: "paperHeight"
                                            Layout.preferredWidth: 68
                                            placeholderText: qsTr("高")
                                            // Written again in a newly chosen language, which reads it.
                                            heldText: { void App.language.code; return page.viewModel.paperText(page.viewModel.paperHeightMM) }
                                            onCommitted: (typed) => page.viewModel.commitPaperHeight(typed)
                                        }
                                        Muted { text: "mm" }
                                    }
                                    Text {
                                        objectName: "paperPending"
                                        visible: paperWidthField.pending || paperHeightField.pending
                                        Layout.fillWidth: true
                                        Layout.maximumWidth: 230
                                        text: qsTr("尚未生效：按回车键确认")
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        color: CorvaneTheme.accentDark
                                        font.pixelSize: 11
                                    }
                                    // Stays while the size is the one held: the notice that said so
                                    // gives way to the print's own.
                                    Text {
                                        objectName: "paperNote"
                                        visible: text !== ""
                                        Layout.fillWidth: true
                                        Layout.maximumWidth: 230
                                        text: page.viewModel.paperNote === "" ? "" : qsTr(page.viewModel.paperNote)
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        color: CorvaneTheme.accentDark
                                        font.pixelSize: 11
                                    }
                                    Muted { font.pixelSize: 11; text: qsTr("内置订单版式 · 自动缩放") }
                                }
                                Flow {
                                    Layout.fillWidth: true
                                    spacing: 8
                                    OrderCustomizationButtonStyle {
                                        objectName: "chooseTemplate"
                                        text: qsTr("选择模板")
                                        enabled: page.viewModel.canChooseTemplate
                                        onClicked: if (page.templatePanel) page.templatePanel.open()
                                    }
                                    OrderCustomizationButtonStyle {
                                        objectName: "manageTemplates"
                                        text: qsTr("管理模板")
                                        enabled: page.viewModel.canManageTemplates
                                        onClicked: if (page.templatePanel) page.templatePanel.manageFromCard()
                                    }
                                }
                            }

                            Card {
                                objectName: "automaticCard"
                                RowLayout {
                                    Layout.fillWidth: true
                                    CardTitle { Layout.fillWidth: true; text: qsTr("新订单自动打印") }
                                    OrderCustomizationSwitchStyle {
                                        objectName: "automaticSwitch"
                                        label: qsTr("新订单自动打印")
                                        on: page.viewModel.automaticPrintingEnabled
                                        enabled: page.viewModel.canSwitchAutomaticPrinting
                                        onChangeRequested: value => page.viewModel.setAutomaticPrinting(value)
                                    }
                                }
                                Muted {
                                    Layout.fillWidth: true
                                    wrapMode: Text.Wrap
                                    text: qsTr("发现监控开启后的新订单时自动打印")
                                }
                                Muted {
                                    objectName: "printedCount"
                                    visible: page.viewModel.run.printedOrderCount > 0
                                    color: CorvaneTheme.accent
                                    text: qsTr("本次已打印 {0} 单").replace("{0}", page.viewModel.run.printedOrderCount)
                                }
                            }
                        }
                    }
                }
            }

            AppModalOverlay {
                objectName: "shopPickerModal"
                presented: page.showingShops
                onDismissRequested: page.backdropClicked()
                MerchantShopPickerView {
                    picker: page.viewModel.shops.picker
                }
            }

            AppModalOverlay {
                objectName: "templatePickerModal"
                presented: !!page.templatePanel && page.templatePanel.showing
                onDismissRequested: page.templatePanel.backdropClicked()
                OrderLabelTemplatePickerView {
                    implicitWidth: page.templatePanelSize.width
                    implicitHeight: page.templatePanelSize.height
                    picker: page.templatePanel ? page.templatePanel.picker : null
                    onCloseRequested: page.templatePanel.close()
                    onManageRequested: page.templatePanel.manage()
                }
            }
        }
    }
}
