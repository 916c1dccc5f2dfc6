import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The sorting batch page: the filter bar over the batch column and the tag table, and the
// blacklist dialog over everything. The view model decides; the view lays out and binds.
Item {
    id: page
    objectName: "pickPage"

    property AppState appState
    property NavigationState navigationState
    property PageActivationState activation
    readonly property PickViewModel viewModel: PickViewModel {
        appState: page.appState
        pageActivation: page.activation
        onSaveLocationRequested: (proposedName) => saveDialog.ask(proposedName, page.Window.window)
    }
    readonly property PickTableScrollSynchronizer scrollSynchronizer: PickTableScrollSynchronizer {}

    ExportSaveDialog {
        id: saveDialog
        objectName: "pickSaveDialog"
        title: qsTr("导出理货批次")
        acceptLabel: qsTr("导出")
        defaultSuffix: "xlsx"
        nameFilters: ["Excel (*.xlsx)"]
        onAnswered: (path) => page.viewModel.answerSaveLocation(path)
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: CorvaneTheme.pagePadding
        spacing: 16

        FilterBar {
            id: filterBar
            objectName: "pickFilterBar"
            Layout.fillWidth: true

            ChoiceGroup {
                id: tabPicker
                objectName: "pickTabPicker"
                Layout.preferredWidth: 164
                options: page.viewModel.tabOptions
                minItemWidth: 78
                itemHorizontalPadding: 12
                onSelected: (value) => page.viewModel.chooseTab(value)
                Binding on selection { value: page.viewModel.activeTab }
            }
            ChoiceGroup {
                objectName: "pickPlatformPicker"
                Layout.preferredWidth: 318
                options: page.viewModel.platformOptions
                minItemWidth: 58
                itemHorizontalPadding: 12
                onSelected: (value) => page.viewModel.choosePlatform(value)
                Binding on selection { value: page.viewModel.liveType }
            }
            Item {
                Layout.minimumWidth: 16
                Layout.fillWidth: true
                implicitHeight: 1
            }
            PickSearchControls {
                viewModel: page.viewModel
                Layout.minimumWidth: 360
                Layout.preferredWidth: Math.max(360, Math.min(640, content.width - 164 - 318 - 16 - 3 * 12 - 24))
                Layout.maximumWidth: 640
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(page.height - 48 - filterBar.height - 16, 420)
            Layout.alignment: Qt.AlignTop | Qt.AlignLeft
            spacing: 16

            PickBatchColumn {
                viewModel: page.viewModel
                Layout.preferredWidth: Math.min(Math.max((page.width - 48) * 0.18, 248), 280)
                Layout.fillHeight: true
            }
            PickTagTable {
                viewModel: page.viewModel
                synchronizer: page.scrollSynchronizer
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
        }
        Item {
            Layout.fillHeight: true
        }
    }

    AppModalOverlay {
        id: blacklistModal
        objectName: "pickBlacklistModal"
        dismissOnBackdrop: !page.viewModel.isSubmittingBlacklist
        presented: page.viewModel.isBlacklistDialogOpen
        onDismissRequested: page.viewModel.closeBlacklistDialog()

        PickBlacklistDialog {
            viewModel: page.viewModel
        }
    }
}
