import QtQuick
import QtQuick.Controls
import Nimbrel

// One comment: its badges, the name and text (plain text, one line), the blocked note and the
// print state. A click hands the comment to the manual print.
Item {
    id: row
    required property int index
    required property string commentId
    required property string userName
    required property string content
    required property string toolTip
    required property string orderNumber
    required property string blacklistText
    required property string blacklistToolTip
    required property bool isFan
    required property bool isMyBlack
    required property string blockedNote
    required property int statusKind
    required property string statusText
    required property string historyState
    // The message of the history state, shown under its title when the pointer is on the mark.
    property string historyReason
    required property string backgroundKind
    required property string hoverKind
    property real fontSize: 14
    // The fan badge's picture; the heart stands in when it is missing or does not load.
    property url fansLogo: LivePageControls.fansBadgeSource
    // True while the row is pressed: the list holds still under it.
    readonly property bool pressed: tap.pressed
    signal clicked(string commentId)
    signal historyRequested(string commentId)

    // A reused row shows its new comment's colours at once.
    ListView.onPooled: hoverRow.animated = false
    ListView.onReused: hoverRow.animated = true

    // The row colours of each kind; the kind itself is decided by the comment list model. Each is
    // its faded tone laid over the card's surface: an opaque row hides the card behind it, so a
    // software-drawn frame of the list paints each row once instead of the card and then the row.
    function overCard(tone) { return Qt.tint(CorvaneTheme.surface, tone) }
    readonly property var backgrounds: ({
        sent: overCard(CorvaneTheme.faded(CorvaneTheme.success, 0.08)),
        black: overCard(CorvaneTheme.faded(CorvaneTheme.danger, 0.10)),
        failed: overCard(CorvaneTheme.faded(CorvaneTheme.danger, 0.08)),
        unknown: overCard(CorvaneTheme.faded(CorvaneTheme.accent, 0.10)),
        printed: overCard(CorvaneTheme.faded(CorvaneTheme.success, 0.08)),
        selected: overCard(CorvaneTheme.faded(CorvaneTheme.accentSoft, 0.85))
    })
    readonly property var hovers: ({
        sent: overCard(CorvaneTheme.faded(CorvaneTheme.success, 0.13)),
        danger: overCard(CorvaneTheme.faded(CorvaneTheme.danger, 0.14)),
        unknown: overCard(CorvaneTheme.faded(CorvaneTheme.accent, 0.14)),
        printed: overCard(CorvaneTheme.faded(CorvaneTheme.success, 0.13)),
        selected: overCard(CorvaneTheme.activeHover),
        plain: overCard(CorvaneTheme.rowHover)
    })
    // Striped by the comment's arrival (the list gives it), so a full list dropping its oldest row
    // does not repaint every other row; a row shown on its own stripes by position.
    property bool oddRow: index % 2 === 1
    readonly property color stripe: oddRow ? overCard(CorvaneTheme.faded(CorvaneTheme.background, 0.65)) : CorvaneTheme.surface
    readonly property color pillTone: statusKind === LiveCommentStatus.Failed ? CorvaneTheme.danger : CorvaneTheme.accent

    implicitHeight: Math.max(40, line.implicitHeight + 12)

    HoverRow {
        id: hoverRow
        anchors.fill: parent
        radius: 0
        normalBackground: row.backgrounds[row.backgroundKind] ?? row.stripe
        hoverBackground: row.hovers[row.hoverKind] ?? row.hovers.plain

        // The parts are placed by bindings, not by a positioner: a positioner places them in the
        // frame's layout pass, and each part it moves there asks for one more frame, so every
        // update of a busy list was drawn twice.
        Item {
            id: line
            readonly property real spacing: 7
            // Where each part starts: after the shown parts before it.
            readonly property real afterOrder: orderBadge.visible ? orderBadge.width + spacing : 0
            readonly property real afterBlacklist: afterOrder + (blacklist.visible ? blacklist.width + spacing : 0)
            readonly property real afterFan: afterBlacklist + (fanBadge.visible ? fanBadge.width + spacing : 0)
            anchors.left: parent.left
            anchors.right: status.left
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            implicitHeight: Math.max(orderBadge.visible ? orderBadge.height : 0, blacklist.visible ? blacklist.height : 0,
                                     fanBadge.visible ? fanBadge.height : 0, commentLine.height,
                                     blocked.visible ? blocked.height : 0)
            height: implicitHeight

            Rectangle {
                id: orderBadge
                objectName: "orderNumberBadge"
                visible: row.orderNumber.length > 0
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(40, orderText.implicitWidth + 20)
                height: Math.max(28, orderText.implicitHeight + 6)
                radius: height / 2
                border.width: 1
                border.color: Qt.rgba(0.8118, 0.7647, 1.0, 1)
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Qt.rgba(0.9647, 0.9529, 1.0, 1) }
                    GradientStop { position: 1; color: Qt.rgba(0.9137, 0.8863, 1.0, 1) }
                }
                Text {
                    id: orderText
                    Accessible.ignored: true
                    anchors.centerIn: parent
                    text: "#" + row.orderNumber
                    textFormat: Text.PlainText
                    color: Qt.rgba(0.3569, 0.2471, 0.8196, 1)
                    font.pixelSize: row.fontSize
                    font.weight: Font.Bold
                }
                // The templates are looked up as they stand and filled here: a composed text would
                // be matched against every template of the catalogs, for every new comment.
                PlainToolTip.visible: orderHover.hovered
                PlainToolTip.text: orderHover.hovered ? qsTr("用户唯一编号：{0}").replace("{0}", row.orderNumber) : ""
                Accessible.role: Accessible.StaticText
                Accessible.name: qsTr("用户唯一编号 {0}").replace("{0}", row.orderNumber)
                HoverHandler { id: orderHover }
            }
            // The rarer parts are made only for the rows that show them: a row is rebound for every
            // comment a busy live brings into view, and each item it holds is synchronised and
            // walked by every frame that scrolls the list. The common ones stay, only hidden, so
            // that a reused row does not make and drop them.
            Loader {
                id: blacklist
                x: line.afterOrder
                active: row.blacklistText.length > 0
                visible: active
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: Rectangle {
                    objectName: "blacklistBadge"
                    width: Math.max(row.isMyBlack ? 26 : 38, blackText.implicitWidth + 16)
                    height: Math.max(22, blackText.implicitHeight + 4)
                    radius: height / 2
                    color: "black"
                    Text {
                        id: blackText
                        Accessible.ignored: true
                        anchors.centerIn: parent
                        text: qsTr(row.blacklistText)
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: Math.max(row.fontSize - 2, 10)
                        font.weight: Font.Bold
                    }
                    // The tooltip and the spoken label are shown as they are, without a look-up.
                    PlainToolTip.visible: blackHover.hovered
                    PlainToolTip.text: row.blacklistToolTip
                    Accessible.role: Accessible.StaticText
                    Accessible.name: row.blacklistToolTip
                    HoverHandler { id: blackHover }
                }
            }
            Item {
                id: fanBadge
                objectName: "fanBadge"
                x: line.afterBlacklist
                visible: row.isFan
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                Image {
                    id: fansLogoImage
                    objectName: "fansLogo"
                    anchors.fill: parent
                    visible: fansLogoImage.status === Image.Ready
                    source: row.fansLogo
                    sourceSize: Qt.size(36, 36)
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    Accessible.ignored: true
                }
                SymbolImage {
                    objectName: "fansHeart"
                    anchors.centerIn: parent
                    visible: fansLogoImage.status !== Image.Ready
                    name: "heart.fill"
                    color: "orange"
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    Accessible.ignored: true
                }
                PlainToolTip.visible: fanHover.hovered
                PlainToolTip.text: qsTr("粉丝灯牌")
                Accessible.role: Accessible.Graphic
                Accessible.name: qsTr("粉丝灯牌")
                HoverHandler { id: fanHover }
            }
            Item {
                id: commentLine
                x: line.afterFan
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, line.width - x - (blocked.visible ? blocked.width + line.spacing : 0))
                height: Math.max(nameText.height, contentText.height)
                // Both texts end in an ellipsis within the line rather than being clipped: a clip
                // per row costs every frame that draws the list.
                Text {
                    id: nameText
                    objectName: "commentUserName"
                    width: Math.min(implicitWidth, commentLine.width)
                    elide: Text.ElideRight
                    text: row.userName + ":"
                    textFormat: Text.PlainText
                    color: CorvaneTheme.accentDark
                    font.pixelSize: Math.max(row.fontSize - 2, 10)
                    font.weight: Font.Bold
                    anchors.baseline: contentText.baseline
                }
                Text {
                    id: contentText
                    objectName: "commentContent"
                    x: nameText.width
                    width: Math.max(0, commentLine.width - nameText.width)
                    text: row.content
                    textFormat: Text.PlainText
                    color: CorvaneTheme.text
                    font.pixelSize: row.fontSize
                    font.weight: Font.DemiBold
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                PlainToolTip.visible: textHover.hovered
                PlainToolTip.text: row.toolTip
                HoverHandler { id: textHover }
            }
            Loader {
                id: blocked
                x: commentLine.x + commentLine.width + line.spacing
                active: row.blockedNote.length > 0
                visible: active
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: Text {
                    id: blockedText
                    objectName: "blockedNote"
                    text: qsTr(row.blockedNote)
                    textFormat: Text.PlainText
                    color: CorvaneTheme.muted
                    font.pixelSize: 11
                    maximumLineCount: 1
                    PlainToolTip.visible: blockedHover.hovered
                    PlainToolTip.text: blockedText.text
                    HoverHandler { id: blockedHover }
                }
            }
        }
        Item {
            id: status
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            // Sized by what it shows: an emptied loader keeps its last size, and a reused row's
            // history button then stood left of its place.
            width: historyStatus.visible ? historyStatus.width : statusLoader.item ? statusLoader.width : 0
            height: historyStatus.visible ? historyStatus.height : statusLoader.item ? statusLoader.height : 0
            // An automatic live's orders all show it.
            LivePrintHistoryStatusButton {
                id: historyStatus
                objectName: "historyStatusButton"
                visible: row.historyState.length > 0
                state: row.historyState.length > 0 ? row.historyState : "unknown"
                message: row.historyReason
                onClicked: row.historyRequested(row.commentId)
            }
            // Otherwise the printed mark, the status pill, or nothing.
            Loader {
                active: row.historyState.length === 0 && row.statusKind !== LiveCommentStatus.None
                visible: active
                id: statusLoader
                sourceComponent: row.statusKind === LiveCommentStatus.Printed ? printedMark : statusPill
            }
        }
        TapHandler {
            id: tap
            // The comment that was under the pointer when the press began is the one printed.
            property string pressedId
            onPressedChanged: {
                if (pressed)
                    pressedId = row.commentId
            }
            onTapped: row.clicked(pressedId.length > 0 ? pressedId : row.commentId)
        }
    }

    Component {
        id: printedMark
        SymbolImage {
            objectName: "printedMark"
            name: "checkmark.circle.fill"
            color: CorvaneTheme.success
            font.pixelSize: 22
            PlainToolTip.visible: printedHover.hovered
            PlainToolTip.text: qsTr(row.statusText)
            HoverHandler { id: printedHover }
        }
    }
    Component {
        id: statusPill
        LiveStatusPill {
            objectName: "statusPill"
            title: row.statusText
            tone: row.pillTone
        }
    }
}
