import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The paging row under a list. It pages nothing itself: the caller gives the numbers and receives
// page requests and page-size requests; it shows the page size the caller holds.
Item {
    id: footer

    property int pageIndex: 1
    property int totalPages: 1
    property int total: 0
    // The caller's page size; read only, never written here.
    property int pageSize: 20
    // [{label, value}] of page sizes.
    property var pageSizeOptions: []
    property real pageSizeWidth: 72
    property bool compact: false
    property bool showsPageSizePicker: false
    property bool showsSeparator: false
    signal pageChange(int page)
    // The merchant picked this page size; the caller decides whether `pageSize` becomes it.
    signal pageSizeRequested(int size)
    // `pageSize` changed after the footer was first shown.
    signal pageSizeChange()

    readonly property var paging: DesignRules.pagination(pageIndex, totalPages, total, showsPageSizePicker)
    // Only later changes of the page size count, not its first display.
    property bool shown: false
    Component.onCompleted: shown = true
    onPageSizeChanged: if (shown) pageSizeChange()

    implicitHeight: row.implicitHeight + (showsSeparator ? 1 + (compact ? 8 : 6) : 0)

    Rectangle {
        visible: footer.showsSeparator
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: CorvaneTheme.border
    }
    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: footer.showsSeparator ? parent.bottom : undefined
        anchors.verticalCenter: footer.showsSeparator ? undefined : parent.verticalCenter
        spacing: footer.compact ? 4 : 8

        PaginationButtonStyle {
            objectName: "previousPageButton"
            compact: footer.compact
            symbol: "chevron.left"
            enabled: footer.paging.previousEnabled
            Accessible.name: qsTr("上一页")
            onClicked: footer.pageChange(footer.paging.previousPage)
        }
        Text {
            objectName: "pageStatus"
            text: qsTr(footer.paging.status)
            textFormat: Text.PlainText
            color: CorvaneTheme.muted
            font.pixelSize: 12
        }
        Select {
            id: pageSizeSelect
            objectName: "pageSizeSelect"
            visible: footer.showsPageSizePicker
            Layout.fillWidth: false
            Layout.preferredWidth: DesignRules.paginationSelectWidth(footer.pageSizeWidth, footer.compact)
            options: footer.pageSizeOptions
            selection: footer.pageSize
            onPicked: (value) => footer.pageSizeRequested(value)
        }
        Text {
            visible: footer.showsPageSizePicker
            text: qsTr("/ 页")
            textFormat: Text.PlainText
            color: CorvaneTheme.muted
            font.pixelSize: 12
        }
        PaginationButtonStyle {
            objectName: "nextPageButton"
            compact: footer.compact
            symbol: "chevron.right"
            enabled: footer.paging.nextEnabled
            Accessible.name: qsTr("下一页")
            onClicked: footer.pageChange(footer.paging.nextPage)
        }
        Text {
            objectName: "pageSummary"
            visible: footer.showsPageSizePicker
            text: qsTr(footer.paging.summary)
            textFormat: Text.PlainText
            color: CorvaneTheme.muted
            font.pixelSize: 12
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 10
        }
        Item {
            Layout.fillWidth: true
        }
    }
}
