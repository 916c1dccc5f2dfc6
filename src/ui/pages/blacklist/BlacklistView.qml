import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The blacklist page: the filter bar over the list card and the detail card with the selected
// buyer's timeline. The view model decides; the view lays out and binds. Names, remarks and times
// come from the service and are shown as plain text.
Item {
    id: page
    objectName: "blacklistPage"

    property AppState appState
    property NavigationState navigationState
    property PageActivationState activation
    readonly property BlacklistViewModel viewModel: BlacklistViewModel {
        appState: page.appState
        pageActivation: page.activation
    }

    // A catalog template with its one value; the value is never read as a pattern.
    function filled(template, value) {
        return template.replace("{0}", () => value)
    }
    // The platform, kind and time of an entry, each word in the interface language.
    function facts(entry) {
        return qsTr(entry.platform) + " · " + qsTr(entry.typeLabel) + " · " + entry.createdTime
    }

    // The colours of a level's or a kind's tone.
    function toneForeground(tone) {
        switch (tone) {
        case "green": return Qt.rgba(22 / 255, 138 / 255, 88 / 255, 1)
        case "orange": return Qt.rgba(182 / 255, 99 / 255, 0, 1)
        case "deepOrange": return Qt.rgba(195 / 255, 77 / 255, 24 / 255, 1)
        case "red": return Qt.rgba(217 / 255, 45 / 255, 32 / 255, 1)
        default: return CorvaneTheme.accent
        }
    }
    function toneBackground(tone) {
        switch (tone) {
        case "green": return Qt.rgba(52 / 255, 199 / 255, 89 / 255, 0.12)
        case "orange": return Qt.rgba(1, 149 / 255, 0, 0.13)
        case "deepOrange": return Qt.rgba(1, 107 / 255, 53 / 255, 0.13)
        case "red": return Qt.rgba(1, 59 / 255, 48 / 255, 0.12)
        default: return CorvaneTheme.accentSoft
        }
    }

    component Pill: Rectangle {
        property alias text: label.text
        property color foreground: CorvaneTheme.accent
        property int fontSize: 12
        implicitWidth: Math.max(label.implicitWidth + 16, 24)
        implicitHeight: 24
        radius: height / 2
        Text {
            id: label
            anchors.centerIn: parent
            textFormat: Text.PlainText
            color: parent.foreground
            font.pixelSize: parent.fontSize
            font.weight: Font.DemiBold
        }
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: CorvaneTheme.pagePadding
        spacing: 14

        FilterBar {
            id: filterBar
            objectName: "blacklistFilterBar"
            Layout.fillWidth: true

            ChoiceGroup {
                id: scopePicker
                objectName: "blacklistScopePicker"
                // As wide as its segments' texts; the bar scrolls sideways when it must.
                width: Math.max(196, implicitWidth)
                options: page.viewModel.scopeOptions
                minItemWidth: 88
                itemHorizontalPadding: 12
                onSelected: (value) => page.viewModel.chooseScope(value)
                Binding on selection { value: page.viewModel.scope }
            }
            Rectangle {
                // Gives way first when the bar is narrow.
                width: Math.max(120, Math.min(220, filterBar.width - 24 - scopePicker.width - levelSelect.width - platformSelect.width
                                                    - searchButton.implicitWidth - 4 * 12))
                height: 34
                radius: 10
                color: CorvaneTheme.background
                border.color: CorvaneTheme.border
                border.width: 1
                TextField {
                    id: searchField
                    objectName: "blacklistSearchField"
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    placeholderText: qsTr("搜索用户昵称")
                    background: null
                    color: CorvaneTheme.text
                    font.pixelSize: 13
                    leftPadding: 0
                    rightPadding: 0
                    Binding on text { value: page.viewModel.searchKey }
                    onTextEdited: page.viewModel.searchKey = text
                    onAccepted: page.viewModel.startSearch()
                }
            }
            Select {
                id: levelSelect
                objectName: "blacklistLevelSelect"
                title: "等级"
                options: page.viewModel.levelOptions.map(option => ({ label: qsTr(option.label), value: option.value }))
                width: page.viewModel.pickerWidth(qsTr("等级"), options.map(option => option.label), 154)
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                onPicked: (value) => page.viewModel.chooseLevel(value)
                Binding on selection { value: page.viewModel.blackLevel }
            }
            Select {
                id: platformSelect
                objectName: "blacklistPlatformSelect"
                title: "平台"
                options: page.viewModel.platformOptions.map(option => ({ label: qsTr(option.label), value: option.value }))
                width: page.viewModel.pickerWidth(qsTr("平台"), options.map(option => option.label), 168)
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                onPicked: (value) => page.viewModel.choosePlatform(value)
                Binding on selection { value: page.viewModel.liveType }
            }
            AppConfirmationPrimaryButtonStyle {
                id: searchButton
                objectName: "blacklistSearchButton"
                text: qsTr("搜索")
                implicitHeight: 34
                leftPadding: 16
                rightPadding: 16
                onClicked: page.viewModel.startSearch()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(page.height - 48 - filterBar.height - 14, 420)
            Layout.alignment: Qt.AlignTop | Qt.AlignLeft
            spacing: 16

            // The list card.
            AppCard {
                objectName: "blacklistListPanel"
                Layout.preferredWidth: Math.min(360, Math.max(240, (page.width - 48 - 16) * 0.48))
                Layout.fillHeight: true
                Layout.minimumHeight: 420

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 12

                    SectionHeading {
                        Layout.fillWidth: true
                        text: qsTr("黑名单列表")
                    }
                    Item {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.minimumHeight: 190

                        ListView {
                            id: rowsView
                            objectName: "blacklistRows"
                            anchors.fill: parent
                            clip: true
                            spacing: 8
                            model: page.viewModel.rows
                            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                            delegate: RowLayout {
                                id: row
                                required property var modelData
                                required property int index
                                // Also while the keyboard is on the row or on the button, so Tab reaches it.
                                readonly property bool showsDelete: modelData.canDelete
                                                                    && (page.viewModel.hoveredId === modelData.id
                                                                        || rowCard.activeFocus || rowDelete.activeFocus)
                                width: rowsView.width
                                spacing: 8
                                Component.onDestruction: page.viewModel.leaveRow(modelData.id)

                                SelectableListCard {
                                    id: rowCard
                                    objectName: "blacklistRow"
                                    // Tab reaches it with its ring; Space or Return does what a click does.
                                    choosable: true
                                    onActivated: page.viewModel.selectRow(row.index)
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: Math.max(62, facts.implicitHeight + name.implicitHeight + 25)
                                    active: page.viewModel.hasSelection && row.modelData.id === page.viewModel.selectedId
                                            && row.modelData.hasId === page.viewModel.selectedHasId
                                    HoverHandler {
                                        onHoveredChanged: hovered ? page.viewModel.hoverRow(row.modelData.id)
                                                                  : page.viewModel.leaveRow(row.modelData.id)
                                    }
                                    TapHandler {
                                        onTapped: page.viewModel.selectRow(row.index)
                                    }
                                    RowLayout {
                                        anchors.fill: parent
                                        anchors.margins: 10
                                        spacing: 10
                                        Text {
                                            Layout.preferredWidth: 36
                                            Layout.alignment: Qt.AlignTop
                                            textFormat: Text.PlainText
                                            text: row.modelData.number
                                            color: CorvaneTheme.muted
                                            font.pixelSize: 12
                                            font.weight: Font.DemiBold
                                            elide: Text.ElideRight
                                        }
                                        ColumnLayout {
                                            Layout.fillWidth: true
                                            Layout.alignment: Qt.AlignTop
                                            spacing: 5
                                            Text {
                                                id: name
                                                Layout.fillWidth: true
                                                textFormat: Text.PlainText
                                                text: row.modelData.name
                                                color: CorvaneTheme.text
                                                font.pixelSize: 14
                                                font.weight: Font.DemiBold
                                                elide: Text.ElideRight
                                                maximumLineCount: 1
                                            }
                                            Text {
                                                id: facts
                                                Layout.fillWidth: true
                                                textFormat: Text.PlainText
                                                text: page.facts(row.modelData)
                                                color: CorvaneTheme.muted
                                                font.pixelSize: 12
                                                elide: Text.ElideRight
                                                maximumLineCount: 1
                                            }
                                        }
                                        Pill {
                                            Layout.alignment: Qt.AlignTop
                                            Layout.minimumWidth: 44
                                            text: row.modelData.level
                                            foreground: page.toneForeground(row.modelData.levelTone)
                                            color: page.toneBackground(row.modelData.levelTone)
                                        }
                                    }
                                }
                                Button {
                                    id: rowDelete
                                    objectName: "blacklistDeleteButton"
                                    visible: row.showsDelete
                                    enabled: !page.viewModel.isDeleting
                                    Layout.preferredWidth: 44
                                    Layout.preferredHeight: 62
                                    flat: true
                                    PlainToolTip.visible: hovered
                                    PlainToolTip.text: qsTr("移出我的黑名单")
                                    Accessible.name: qsTr("移出我的黑名单")
                                    contentItem: SymbolImage {
                                        name: "trash"
                                        color: CorvaneTheme.danger
                                        font.pixelSize: 15
                                        horizontalAlignment: Text.AlignHCenter
                                        verticalAlignment: Text.AlignVCenter
                                    }
                                    HoverHandler {
                                        onHoveredChanged: if (hovered) page.viewModel.hoverRow(row.modelData.id)
                                    }
                                    onClicked: page.viewModel.confirmDelete(row.index)
                                }
                            }
                        }
                        EmptyPanel {
                            objectName: "blacklistEmpty"
                            anchors.fill: parent
                            visible: rowsView.count === 0
                            opacity: page.viewModel.isLoading ? 0 : 1
                            text: qsTr("暂无黑名单")
                        }
                        Rectangle {
                            objectName: "blacklistLoadingCover"
                            anchors.fill: parent
                            visible: page.viewModel.isLoading
                            color: Qt.rgba(1, 1, 1, 0.58)
                            BusyIndicator {
                                anchors.centerIn: parent
                                running: parent.visible
                            }
                        }
                    }
                    PaginationFooter {
                        objectName: "blacklistFooter"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 48
                        pageIndex: page.viewModel.pageIndex
                        totalPages: page.viewModel.totalPages
                        total: page.viewModel.total
                        pageSize: page.viewModel.pageSize
                        pageSizeOptions: page.viewModel.pageSizeOptions
                        pageSizeWidth: 54
                        compact: true
                        showsPageSizePicker: true
                        showsSeparator: true
                        onPageChange: (requested) => page.viewModel.goToPage(requested)
                        onPageSizeRequested: (size) => page.viewModel.choosePageSize(size)
                    }
                }
            }

            // The detail card.
            AppCard {
                objectName: "blacklistDetailPanel"
                Layout.fillWidth: true
                Layout.fillHeight: true

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 0

                    SectionHeading {
                        Layout.fillWidth: true
                        Layout.bottomMargin: 14
                        text: qsTr("详情")
                    }
                    EmptyPanel {
                        objectName: "blacklistNoSelection"
                        visible: !page.viewModel.hasSelection
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        text: qsTr("请选择黑名单")
                    }

                    // The buyer's summary.
                    GridLayout {
                        id: summary
                        objectName: "blacklistSummary"
                        visible: page.viewModel.hasSelection
                        Layout.fillWidth: true
                        columns: width >= 260 + metrics.implicitWidth ? 2 : 1
                        columnSpacing: 12
                        rowSpacing: 12
                      RowLayout {
                        Layout.fillWidth: true
                        spacing: 14
                        Rectangle {
                            Layout.preferredWidth: 48
                            Layout.preferredHeight: 48
                            radius: 12
                            color: CorvaneTheme.accentSoft
                            SymbolImage {
                                anchors.centerIn: parent
                                name: "person.fill"
                                color: CorvaneTheme.accent
                                font.pixelSize: 22
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.minimumWidth: 80
                            spacing: 5
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                Text {
                                    objectName: "blacklistSummaryName"
                                    Layout.fillWidth: true
                                    // Layouts round sizes down to whole pixels: a fraction short is elided.
                                    Layout.maximumWidth: Math.ceil(implicitWidth)
                                    textFormat: Text.PlainText
                                    text: page.viewModel.summary.name ?? ""
                                    color: CorvaneTheme.text
                                    font.pixelSize: 17
                                    font.weight: Font.Bold
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                                Pill {
                                    Layout.minimumWidth: 44
                                    text: page.viewModel.summary.level ?? ""
                                    foreground: page.toneForeground(page.viewModel.summary.levelTone ?? "")
                                    color: page.toneBackground(page.viewModel.summary.levelTone ?? "")
                                }
                            }
                            Text {
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                text: page.viewModel.hasSelection
                                      ? qsTr(page.viewModel.summary.platform) + " · " + qsTr(page.viewModel.summary.typeLabel) + " · "
                                        + page.filled(qsTr("加入时间：{0}"), page.viewModel.summary.createdTime)
                                      : ""
                                color: CorvaneTheme.muted
                                font.pixelSize: 11
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                        }
                      }
                      RowLayout {
                        id: metrics
                        spacing: 10
                        // Three figures whose delegates live as long as the page: only their texts
                        // follow the language and the selection. A model rebuilt on each change
                        // replaced the delegates inside this laid-out row, and the row could still
                        // hold a destroyed one when it was next resized.
                        Repeater {
                            model: 3
                            delegate: Rectangle {
                                required property int index
                                readonly property var modelData: ({
                                    title: [qsTr("跑单次数"), qsTr("黑单行为"), qsTr("总跑单金额")][index],
                                    value: [page.viewModel.summary.skipBillCount ?? "0", String(page.viewModel.detailCount),
                                            page.viewModel.summary.skipBillAmount ?? "0"][index],
                                    icon: ["shippingbox.fill", "exclamationmark.shield.fill", "banknote.fill"][index],
                                    tint: [CorvaneTheme.accent, Qt.rgba(1, 59 / 255, 48 / 255, 1), CorvaneTheme.success][index]
                                })
                                Layout.minimumWidth: 112
                                Layout.preferredWidth: Math.max(112, metric.implicitWidth + 20)
                                Layout.preferredHeight: Math.max(52, metric.implicitHeight + 12)
                                radius: 10
                                color: Qt.rgba(modelData.tint.r, modelData.tint.g, modelData.tint.b, 0.055)
                                RowLayout {
                                    id: metric
                                    anchors.left: parent.left
                                    anchors.leftMargin: 10
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 9
                                    Rectangle {
                                        Layout.preferredWidth: 28
                                        Layout.preferredHeight: 28
                                        radius: 8
                                        color: Qt.rgba(modelData.tint.r, modelData.tint.g, modelData.tint.b, 0.12)
                                        SymbolImage {
                                            anchors.centerIn: parent
                                            name: modelData.icon
                                            color: modelData.tint
                                            font.pixelSize: 12
                                        }
                                    }
                                    ColumnLayout {
                                        spacing: 2
                                        Text {
                                            textFormat: Text.PlainText
                                            text: modelData.title
                                            color: CorvaneTheme.muted
                                            font.pixelSize: 10
                                        }
                                        Text {
                                            textFormat: Text.PlainText
                                            text: modelData.value
                                            color: CorvaneTheme.text
                                            font.pixelSize: 16
                                            font.weight: Font.Bold
                                            maximumLineCount: 1
                                        }
                                    }
                                }
                            }
                        }
                      }
                    }
                    Rectangle {
                        visible: page.viewModel.hasSelection
                        Layout.fillWidth: true
                        Layout.topMargin: 14
                        Layout.bottomMargin: 14
                        Layout.preferredHeight: 1
                        color: CorvaneTheme.border
                    }

                    // The timeline's header: counts and order.
                    RowLayout {
                        visible: page.viewModel.hasSelection
                        Layout.fillWidth: true
                        Layout.bottomMargin: 12
                        spacing: 8
                        Pill {
                            objectName: "blacklistAllCount"
                            fontSize: 11
                            text: page.filled(qsTr("全部 {0}"), page.viewModel.detailCount)
                            foreground: CorvaneTheme.accent
                            color: CorvaneTheme.accentSoft
                        }
                        Pill {
                            objectName: "blacklistRunCount"
                            fontSize: 11
                            text: page.filled(qsTr("跑单 {0}"), page.viewModel.runDetailCount)
                            foreground: Qt.rgba(197 / 255, 106 / 255, 0, 1)
                            color: Qt.rgba(1, 149 / 255, 0, 0.12)
                        }
                        Item {
                            Layout.fillWidth: true
                            Layout.minimumWidth: 12
                        }
                        InlineTextButtonStyle {
                            id: orderButton
                            objectName: "blacklistOrderButton"
                            text: page.viewModel.newestDetailFirst ? qsTr("最新在前") : qsTr("最早在前")
                            tint: CorvaneTheme.muted
                            onClicked: orderMenu.popup(orderButton, 0, orderButton.height)
                            Menu {
                                id: orderMenu
                                // A menu lies above a question shown in its window: it closes then.
                                ModalLayer.onCoveredChanged: if (ModalLayer.covered) close()
                                MenuItem {
                                    text: qsTr("最新在前")
                                    onTriggered: page.viewModel.newestDetailFirst = true
                                }
                                MenuItem {
                                    text: qsTr("最早在前")
                                    onTriggered: page.viewModel.newestDetailFirst = false
                                }
                            }
                        }
                    }
                    EmptyPanel {
                        objectName: "blacklistNoEvents"
                        visible: page.viewModel.hasSelection && page.viewModel.detailCount === 0
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        text: qsTr("暂无备注")
                    }
                    ListView {
                        id: timelineView
                        objectName: "blacklistTimeline"
                        visible: page.viewModel.hasSelection && page.viewModel.detailCount > 0
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        // A new selection hands the rows it had to the next one.
                        reuseItems: true
                        model: page.viewModel.timeline
                        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                        delegate: BlacklistTimelineRow {
                            required property var model
                            required property int index
                            width: timelineView.width
                            event: model
                            isFirst: index === 0
                            isLast: index === timelineView.count - 1
                            typeForeground: page.toneForeground(model.typeTone)
                            typeBackground: page.toneBackground(model.typeTone)
                        }
                    }
                    Text {
                        visible: timelineView.visible
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        horizontalAlignment: Text.AlignHCenter
                        textFormat: Text.PlainText
                        text: page.filled(qsTr("已加载全部，共 {0} 条备注"), page.viewModel.detailCount)
                        color: CorvaneTheme.muted
                        font.pixelSize: 11
                        elide: Text.ElideRight
                    }
                    Item {
                        visible: !timelineView.visible && page.viewModel.hasSelection && page.viewModel.detailCount > 0
                        Layout.fillHeight: true
                    }
                }
            }
        }
        Item {
            Layout.fillHeight: true
        }
    }
}
