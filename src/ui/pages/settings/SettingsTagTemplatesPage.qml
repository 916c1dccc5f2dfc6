import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The tag template tab until its editor lands: the account's templates with their previews and
// the label printer card.
ScrollView {
    id: tagPage
    objectName: "settingsTagPage"
    // A model of its own when shown alone; the settings screen hands in the shared one.
    property SettingsViewModel model: SettingsViewModel {}
    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        width: tagPage.availableWidth - 48
        x: 24
        spacing: 16

        SettingsSection {
            objectName: "printerCard"
            Layout.fillWidth: true
            Layout.topMargin: 8
            title: "标签打印机"
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                ComboBox {
                    id: printerPicker
                    delegate: PlainComboOption { combo: printerPicker }
                    objectName: "printerPicker"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 320
                    model: tagPage.model.printers
                    textRole: "name"
                    valueRole: "id"
                    currentIndex: indexOfValue(tagPage.model.selectedPrinterId)
                    enabled: !tagPage.model.isPrinterBusy
                    onActivated: tagPage.model.selectedPrinterId = currentValue
                }
                Text {
                    objectName: "printerStatus"
                    Layout.fillWidth: true
                    text: tagPage.model.printerStatus === "未连接" || tagPage.model.printerStatus === "已连接"
                          ? qsTr(tagPage.model.printerStatus)
                          : qsTr("已连接") + "：" + tagPage.model.printerStatus.substring(4)
                    textFormat: Text.PlainText
                    color: SettingsPalette.muted
                    elide: Text.ElideRight
                }
                OutlineButtonStyle {
                    symbol: "arrow.clockwise"
                    enabled: !tagPage.model.isPrinterBusy
                    onClicked: tagPage.model.startRefreshPrinters()
                }
                PrimaryButtonStyle {
                    objectName: "printerConnectButton"
                    Layout.maximumWidth: 140
                    text: tagPage.model.connectedPrinterId !== "" ? qsTr("断开") : qsTr("连接")
                    enabled: !tagPage.model.isPrinterBusy
                    onClicked: tagPage.model.connectedPrinterId !== "" ? tagPage.model.startDisconnectPrinter()
                                                                       : tagPage.model.startConnectPrinter()
                }
            }
        }

        SettingsSection {
            Layout.fillWidth: true
            title: "标签模板"
            EmptyPanel {
                Layout.fillWidth: true
                visible: tagPage.model.tagTemplateCards.length === 0
                text: "暂无可用标签模板"
            }
            FlowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                spacing: 10
                Repeater {
                    model: tagPage.model.tagTemplateCards
                    Item {
                        required property var modelData
                        implicitWidth: card.implicitWidth
                        implicitHeight: card.implicitHeight
                        SettingsTagTemplateCard {
                            id: card
                            anchors.fill: parent
                            previewWidth: 92
                            frameHeight: 62
                            item: modelData
                            selected: modelData.editing
                            onChosen: tagPage.model.chooseTagTemplateForEditing(modelData.id)
                        }
                    }
                }
            }
        }
    }
}
