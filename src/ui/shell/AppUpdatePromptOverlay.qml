import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The downloaded update, offered above everything but the confirmation: open the installer now or
// be reminded later. The card goes when the update service withdraws its prompt.
FocusScope {
    id: overlay
    objectName: "updatePromptOverlay"
    z: 19000

    // The application's update service; tests hand in one of their own.
    property QtObject service: App.updateService
    readonly property var prompt: service ? service.prompt : null
    readonly property bool showing: prompt !== undefined && prompt !== null
    property var shown: ({})
    function field(name) { return shown && shown[name] ? String(shown[name]) : "" }

    // Return and Escape belong to the topmost card: a confirmation above this one keeps them, and
    // this card takes them once the confirmation is answered.
    readonly property bool covered: AppConfirmationCenter.hasRequest
    function follow() {
        // Read the prompt itself: `showing` may not have followed it yet.
        if (prompt !== undefined && prompt !== null) {
            shown = prompt
            entry.restart()
            // Neither button holds the keyboard, whichever had it in an earlier prompt.
            if (!covered)
                ModalLayer.takeKeyboard(overlay)
        } else {
            overlay.focus = false
        }
    }
    onPromptChanged: follow()
    Component.onCompleted: follow()
    // After the confirmation has handed the keyboard back to what it had before.
    onCoveredChanged: if (!covered && showing) Qt.callLater(() => { if (overlay.showing && !overlay.covered) overlay.forceActiveFocus() })

    ModalLayer.shown: showing
    // Tab walks the card's buttons and never the page behind.
    ModalLayer.holdsKeys: true
    Keys.enabled: showing && !covered
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            overlay.service.startOpeningDownloadedInstaller()
        } else if (event.key === Qt.Key_Escape) {
            // As every other question: Escape takes the way that changes nothing now.
            event.accepted = true
            overlay.service.snooze()
        }
    }

    Item {
        objectName: "updatePromptPresentation"
        anchors.fill: parent
        enabled: overlay.showing
        opacity: overlay.showing ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: CorvaneTheme.overlayDuration; easing.type: Easing.OutCubic } }

        Rectangle {
            objectName: "updatePromptBackdrop"
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.3)
            // Takes every click and wheel outside the card and answers none.
            MouseArea {
                anchors.fill: parent
                onWheel: (wheel) => wheel.accepted = true
            }
        }

        Item {
            id: cardFrame
            anchors.centerIn: parent
            width: card.width
            height: card.height
            NumberAnimation {
                id: entry
                target: cardFrame
                property: "scale"
                from: 0.96
                to: 1
                duration: CorvaneTheme.overlayDuration
                easing.type: Easing.OutCubic
            }
            SoftShadow {
                anchors.fill: parent
                offsetY: 12
                cornerRadius: 16
                color: Qt.rgba(0, 0, 0, 0.18)
            }
            Rectangle {
                id: card
                objectName: "updatePromptCard"
                width: 460
                height: content.implicitHeight
                radius: 16
                color: CorvaneTheme.surface
                border.width: 1
                border.color: CorvaneTheme.border
                MouseArea {
                    anchors.fill: parent
                    onWheel: (wheel) => wheel.accepted = true
                }

                ColumnLayout {
                    id: content
                    width: parent.width
                    spacing: 0

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.margins: 22
                        spacing: 14
                        Rectangle {
                            Layout.alignment: Qt.AlignTop
                            Layout.preferredWidth: 48
                            Layout.preferredHeight: 48
                            radius: 13
                            color: CorvaneTheme.accentSoft
                            SymbolImage {
                                anchors.centerIn: parent
                                name: "arrow.down.app.fill"
                                color: CorvaneTheme.accent
                                font.pixelSize: 20
                                font.weight: Font.DemiBold
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            spacing: 7
                            Label {
                                objectName: "updatePromptTitle"
                                Layout.fillWidth: true
                                text: qsTr(overlay.field("title"))
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: CorvaneTheme.text
                                font.pixelSize: 18
                                font.weight: Font.DemiBold
                            }
                            Label {
                                objectName: "updatePromptMessage"
                                Layout.fillWidth: true
                                text: qsTr("是否现在打开安装包？安装前请先结束正在进行的直播和打印任务。")
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: CorvaneTheme.muted
                                font.pixelSize: 13
                                lineHeight: 1.15
                            }
                            // Why the package did not open and what to do instead, such as the
                            // command that installs it; selectable, so it can be copied.
                            TextEdit {
                                objectName: "updatePromptProblem"
                                Layout.fillWidth: true
                                Layout.topMargin: 3
                                visible: text !== ""
                                text: qsTr(overlay.field("problem"))
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                // A long path breaks anywhere rather than run past the card.
                                wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                                color: CorvaneTheme.danger
                                selectionColor: CorvaneTheme.accentSoft
                                selectedTextColor: CorvaneTheme.text
                                font.pixelSize: 12
                            }
                            Label {
                                objectName: "updatePromptNotes"
                                Layout.fillWidth: true
                                Layout.topMargin: 3
                                visible: text !== ""
                                // The notes as the feed wrote them, never looked up.
                                text: overlay.field("releaseNotes")
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 6
                                elide: Text.ElideRight
                                color: CorvaneTheme.muted
                                font.pixelSize: 12
                            }
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: CorvaneTheme.border
                    }
                    // Side by side while both words fit half the row; one above the other otherwise,
                    // so that no language's words are cut.
                    GridLayout {
                        Layout.fillWidth: true
                        Layout.margins: 16
                        columnSpacing: 10
                        rowSpacing: 8
                        columns: Math.max(snooze.implicitWidth, install.implicitWidth) <= (card.width - 32 - columnSpacing) / 2 ? 2 : 1
                        AppConfirmationCancelButtonStyle {
                            id: snooze
                            objectName: "updatePromptSnoozeButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.preferredHeight: 38
                            text: qsTr("12 小时后提醒")
                            onClicked: overlay.service.snooze()
                        }
                        AppConfirmationPrimaryButtonStyle {
                            id: install
                            objectName: "updatePromptOpenButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.preferredHeight: 38
                            tone: "primary"
                            text: qsTr("打开安装包")
                            onClicked: overlay.service.startOpeningDownloadedInstaller()
                        }
                    }
                }
            }
        }
    }
}
