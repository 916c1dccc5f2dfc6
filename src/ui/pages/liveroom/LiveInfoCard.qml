import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The live information card: the selected room, the platform's broadcast status, the comment
// connection, the live and reconnect buttons, and the print mode switch.
AppCard {
    id: card
    objectName: "liveInfoCard"

    property LiveInfoCardPresenter presenter
    // The page's LivePrintPreferencesController, for the print mode switch.
    property QtObject preferences
    property QtObject viewModel

    function roleColor(role) {
        switch (role) {
        case LiveStatusRole.Success: return CorvaneTheme.success
        case LiveStatusRole.Accent: return CorvaneTheme.accent
        case LiveStatusRole.Danger: return CorvaneTheme.danger
        default: return CorvaneTheme.muted
        }
    }

    // The narrowest a button gets: its title on two lines at full size, its longest word whole.
    function twoLineWidth(metrics, title, natural, padding) {
        let word = 0
        for (const part of title.split(/\s+/))
            word = Math.max(word, metrics.advanceWidth(part))
        return Math.min(natural, Math.ceil(Math.max(word, metrics.advanceWidth(title) * 0.6)) + 2 + padding)
    }

    // The widest each pill gets among the texts it may take: the card is laid out for those, so
    // a status that changes (checking, reconnecting) never changes the card's height and never
    // moves the comment list below it.
    FontMetrics {
        id: pillMetrics
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
    function widestPill(texts) {
        let widest = 0
        for (const text of texts)
            widest = Math.max(widest, Math.ceil(pillMetrics.advanceWidth(qsTr(text))) + 2)
        // The pill's dot and padding.
        return widest + 11 + 20
    }
    readonly property real platformPillRoom: presenter ? widestPill(presenter.platformStatusTexts) : 0
    readonly property real commentPillRoom: presenter ? widestPill(presenter.commentStatusTexts) : 0

    cornerRadius: 12
    implicitHeight: content.implicitHeight + 32

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        // Short of room, the room's texts give way first; where the buttons' one-line titles then
        // do not fit beside them, the buttons move under the room's texts, still on one line.
        // Only there, in a card narrower than any window gives, would a title wrap to two lines.
        GridLayout {
            id: roomRow
            Layout.fillWidth: true
            columnSpacing: 14
            rowSpacing: 12
            readonly property real buttonsNeed: liveButton.Layout.minimumWidth + buttonRow.spacing
                                                + reconnectButton.Layout.minimumWidth
            readonly property real buttonsOneLine: Math.ceil(liveButton.implicitWidth) + buttonRow.spacing
                                                   + Math.ceil(reconnectButton.implicitWidth)
            // Measured against the card's content width, never the row's own: a row held at its
            // minimum is already wider than the card and would keep the buttons beside for good.
            readonly property bool buttonsBelow: content.width > 0 && content.width < 48 + statusPills.Layout.minimumWidth
                                                 + 12 + buttonsOneLine + 3 * columnSpacing

            Item {
                objectName: "liveInfoRoomPicture"
                Layout.row: 0
                Layout.column: 0
                Layout.preferredWidth: 48
                Layout.preferredHeight: 48
                Layout.minimumWidth: 48
                Rectangle {
                    anchors.fill: parent
                    visible: !card.presenter || !card.presenter.hasRoom
                    radius: 12
                    color: CorvaneTheme.accentSoft
                    SymbolImage {
                        anchors.centerIn: parent
                        name: "video.fill"
                        color: CorvaneTheme.accent
                        font.pixelSize: 19
                        font.weight: Font.DemiBold
                    }
                }
                LiveRoomListAvatar {
                    anchors.centerIn: parent
                    visible: card.presenter !== null && card.presenter.hasRoom
                    name: !card.presenter ? "" : card.presenter.titleIsPlaceholder ? qsTr(card.presenter.title) : card.presenter.title
                    initial: card.presenter ? card.presenter.roomInitial : ""
                    pictureUrl: card.presenter ? card.presenter.roomPictureUrl : ""
                }
            }
            ColumnLayout {
                Layout.row: 0
                Layout.column: 1
                Layout.fillWidth: true
                spacing: 5
                Text {
                    objectName: "selectedRoomTitle"
                    Layout.fillWidth: true
                    // A room's own name is shown as it is, never looked up; a nameless room's placeholder is.
                    text: !card.presenter ? qsTr("请选择直播间")
                          : card.presenter.titleIsPlaceholder ? qsTr(card.presenter.title) : card.presenter.title
                    textFormat: Text.PlainText
                    color: CorvaneTheme.text
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                // The two states are what the merchant reads at a glance: they keep their whole
                // texts, side by side or one under the other, and the room's name gives way first.
                Flow {
                    id: statusPills
                    objectName: "liveStatusPills"
                    Layout.fillWidth: true
                    // A state's own width, up to a bound: a failure's long reason (the browser to
                    // install) wraps inside it rather than pushing the card out of the window.
                    Layout.minimumWidth: Math.min(Math.max(platformPill.implicitWidth, commentPill.implicitWidth,
                                                           card.platformPillRoom, card.commentPillRoom), 260)
                    // Asked from the pills' own widths, never from how the flow laid them out: a
                    // wrapped reason's height would otherwise feed back into the layout.
                    Layout.preferredWidth: Math.max(platformPill.implicitWidth, card.platformPillRoom) + spacing
                                           + Math.max(commentPill.implicitWidth, card.commentPillRoom)
                    // Two rows are kept whenever the widest two would not share one.
                    readonly property bool reservesTwoRows: card.platformPillRoom + spacing + card.commentPillRoom > width
                    readonly property real oneRowHeight: Math.ceil(pillMetrics.height) + 10
                    Layout.preferredHeight: Math.max(implicitHeight,
                                                     reservesTwoRows ? 2 * oneRowHeight + spacing : oneRowHeight)
                    spacing: 6
                    LiveStatusPill {
                        id: platformPill
                        objectName: "platformStatusPill"
                        width: Math.min(implicitWidth, parent.width)
                        title: card.presenter ? card.presenter.platformStatusText : ""
                        tone: card.roleColor(card.presenter ? card.presenter.platformStatusRole : LiveStatusRole.Muted)
                        showsDot: card.presenter !== null && card.presenter.platformStatusShowsDot
                    }
                    LiveStatusPill {
                        id: commentPill
                        objectName: "commentStatusPill"
                        width: Math.min(implicitWidth, parent.width)
                        title: card.presenter ? card.presenter.commentStatusText : ""
                        tone: card.roleColor(card.presenter ? card.presenter.commentStatusRole : LiveStatusRole.Muted)
                        showsDot: card.presenter !== null && card.presenter.commentStatusShowsDot
                    }
                }
                Text {
                    objectName: "livePlatformLine"
                    Layout.fillWidth: true
                    text: card.presenter ? qsTr(card.presenter.platformLine) : ""
                    textFormat: Text.PlainText
                    color: CorvaneTheme.muted
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
            }
            Item {
                Layout.row: 0
                Layout.column: 2
                Layout.fillWidth: true
                Layout.minimumWidth: 12
            }
            RowLayout {
                id: buttonRow
                objectName: "liveInfoButtons"
                Layout.row: roomRow.buttonsBelow ? 1 : 0
                Layout.column: roomRow.buttonsBelow ? 1 : 3
                Layout.columnSpan: roomRow.buttonsBelow ? 2 : 1
                // Beside the room's texts the row keeps the buttons' one-line widths; under them it
                // keeps its natural width, at the left, down to their two-line widths.
                Layout.fillWidth: !roomRow.buttonsBelow
                Layout.minimumWidth: roomRow.buttonsBelow ? roomRow.buttonsNeed : roomRow.buttonsOneLine
                Layout.maximumWidth: implicitWidth
                Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
                spacing: 10
                AppConfirmationPrimaryButtonStyle {
                    id: liveButton
                    objectName: "liveButton"
                    text: qsTr(card.presenter ? card.presenter.liveButtonTitle : "开始直播")
                    leftPadding: 16
                    rightPadding: 16
                    maximumLines: 2
                    implicitHeight: Math.max(34, Math.ceil(contentItem.implicitHeight) + 8)
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    Layout.minimumWidth: card.twoLineWidth(liveMetrics, text, implicitWidth, leftPadding + rightPadding)
                    FontMetrics {
                        id: liveMetrics
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    enabled: card.presenter !== null && card.presenter.liveButtonEnabled
                    onClicked: card.presenter.pressLiveButton()
                }
                AccentOutlineButtonStyle {
                    id: reconnectButton
                    objectName: "reconnectButton"
                    text: qsTr("重连弹幕")
                    maximumLines: 2
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    Layout.minimumWidth: card.twoLineWidth(reconnectMetrics, text, implicitWidth, leftPadding + rightPadding)
                    FontMetrics {
                        id: reconnectMetrics
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                    enabled: card.presenter !== null && card.presenter.reconnectEnabled
                    onClicked: card.presenter.pressReconnectButton()
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: CorvaneTheme.border
        }
        LivePrintModeRow {
            Layout.fillWidth: true
            preferences: card.preferences
            viewModel: card.viewModel
        }
    }
}
