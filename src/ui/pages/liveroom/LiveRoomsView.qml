import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The live room page: the merchant's rooms on the left, the chosen room's live and its comments
// in the workspace.
Item {
    id: page
    objectName: "liveRoomsPage"

    property AppState appState
    property NavigationState navigationState
    property PageActivationState activation
    readonly property bool isActive: activation === null || activation.isActive
    readonly property LiveRoomViewModel viewModel: LiveRoomViewModel {
        appState: page.appState
        pageActivation: page.activation
        onSettingsRequested: if (page.navigationState) page.navigationState.navigateTo("settings")
    }
    readonly property LivePrinterCardModel printerCardModel: LivePrinterCardModel {}
    readonly property LiveInfoCardPresenter infoCard: LiveInfoCardPresenter {
        viewModel: page.viewModel
    }
    readonly property LiveWorkspacePresenter workspace: LiveWorkspacePresenter {
        preferences: page.viewModel.preferences
        roomState: page.viewModel.liveRoomState
        liveType: page.viewModel.selectedLiveType
    }

    function activate() {
        viewModel.setPageActive(isActive)
    }
    Component.onCompleted: {
        viewModel.useApplicationRuntime()
        viewModel.followPrinterCard(printerCardModel)
        activate()
    }
    onIsActiveChanged: activate()
    onAppStateChanged: activate()

    // Rooms, the live and the inspector side by side; in a narrow window the inspector moves below.
    InspectorWorkspace {
        id: columns
        anchors.fill: parent
        anchors.margins: CorvaneTheme.pagePadding
        sidebarWidth: Math.min(320, Math.max(240, width * 0.22))
        // The printer card's three buttons need 320.
        inspectorWidth: 320
        minimumMainWidth: 420
        gap: 16

        sidebar: AppCard {
            objectName: "roomListCard"
            cornerRadius: 12
            LiveRoomListPanel {
                anchors.fill: parent
                anchors.margins: 16
                viewModel: page.viewModel
                onSettingsRequested: index => {
                    if (page.viewModel.openRoomSettings(index) && page.navigationState)
                        page.navigationState.navigateTo("settings")
                }
            }
        }
        main: ColumnLayout {
            spacing: 16

            LiveInfoCard {
                Layout.fillWidth: true
                presenter: page.infoCard
                preferences: page.viewModel.preferences
                viewModel: page.viewModel
            }
            LiveManualModeCard {
                Layout.fillWidth: true
                visible: page.workspace.showsManualCard
                presenter: page.workspace
                modes: page.viewModel.manualPrintModes
            }
            LiveAutoSummaryCard {
                Layout.fillWidth: true
                visible: page.workspace.showsAutoSummary
                presenter: page.workspace
            }
            LiveCommentsCard {
                objectName: "commentsCard"
                Layout.fillWidth: true
                Layout.fillHeight: true
                viewModel: page.viewModel
                pageActive: page.isActive
                onCommentPressed: commentId => page.viewModel.commentPressed(commentId)
                onCommentClicked: commentId => page.viewModel.commentClicked(commentId)
                onHistoryRequested: commentId => page.viewModel.openHistory(commentId)
                toolbar: LiveModeSwitches {
                    presenter: page.workspace
                    preferences: page.viewModel.preferences
                }
                // A live that falls behind says so, not only with clock icons on the rows.
                bannerShown: page.workspace.printBacklogCount > 0
                bannerText: qsTr(page.workspace.printBacklogTemplate)
                            .replace("{0}", page.workspace.printBacklogCount)
                            .replace("{1}", page.workspace.printBacklogOldestSeconds)
            }
        }
        // The inspector: the printer, the bound tag template and the comment formats. Below the
        // row it takes its cards' whole height: a scroller of its own there slid the printer
        // card's header under its top edge, out of reach of the page's scrolling.
        inspector: Flickable {
            objectName: "inspectorColumn"
            implicitHeight: contentHeight
            contentWidth: width
            contentHeight: inspectorCards.implicitHeight + 2
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height + 1
            ScrollBar.vertical: ScrollBar {}
            ColumnLayout {
                id: inspectorCards
                width: parent.width
                spacing: 14
                LivePrinterCard {
                    Layout.fillWidth: true
                    model: page.printerCardModel
                }
                LiveTagTemplateCard {
                    Layout.fillWidth: true
                    configuration: page.viewModel.configuration
                }
                LiveCommentFormatCard {
                    Layout.fillWidth: true
                    configuration: page.viewModel.configuration
                }
            }
        }
    }

    LiveStartOverlay {
        presenter: page.infoCard
    }

    // The page's dialogs; a backdrop click asks to close one, refused while it is saving.
    AppModalOverlay {
        id: settingsModal
        objectName: "settingsDialogModal"
        presented: page.viewModel.preferences.showSettingsDialog
        onDismissRequested: page.viewModel.preferences.closeSettingsDialog()
        LiveRoomSettingsDialog {
            preferences: page.viewModel.preferences
        }
    }
    AppModalOverlay {
        objectName: "tagTemplatePickerModal"
        presented: page.viewModel.configuration.showTagTemplatePicker
        dismissOnBackdrop: !page.viewModel.configuration.isSwitchingTagTemplate
        onDismissRequested: page.viewModel.configuration.closeTagTemplatePicker()
        LiveTagTemplatePicker {
            configuration: page.viewModel.configuration
        }
    }
    AppModalOverlay {
        objectName: "addRoomModal"
        presented: page.viewModel.addRoomSheetShown
        // A click beside the sheet closes it only while it holds nothing typed or looked up;
        // Escape and its cancel button still close it.
        dismissOnBackdrop: !addRoomSheet.item || !addRoomSheet.item.holdsWork
        onDismissRequested: page.viewModel.closeAddRoomSheet()
        // Made afresh for each presentation; its operation ends with it.
        Loader {
            id: addRoomSheet
            active: page.viewModel.addRoomSheetShown
            sourceComponent: OverseasRoomAddView {
                appState: page.appState
                onCreated: (sheetModel) => page.viewModel.attachAddRoomSheet(sheetModel)
            }
        }
    }
    AppModalOverlay {
        objectName: "commentFormatPickerModal"
        presented: page.viewModel.configuration.showCommentTemplatePicker
        dismissOnBackdrop: !page.viewModel.configuration.isSwitchingCommentTemplates
        onDismissRequested: page.viewModel.configuration.closeCommentTemplatePicker()
        LiveCommentFormatPicker {
            configuration: page.viewModel.configuration
        }
    }
}
