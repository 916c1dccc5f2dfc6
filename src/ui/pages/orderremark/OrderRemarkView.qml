import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbrel

// The order remark page: the batch column on the left; the action card, the rules card and the
// preview on the right; the run dialog and the shop picker over everything. The view model
// decides every text and rule; the view lays out and binds.
Item {
    id: page
    objectName: "orderRemarkPage"

    property AppState appState
    property NavigationState navigationState
    property PageActivationState activation
    // The page's own model, made once; a test may hand in one over its doubles instead.
    property OrderRemarkViewModel viewModel
    Component.onCompleted: {
        if (!viewModel)
            viewModel = ownModel.createObject(page, { appState: page.appState, pageActivation: page.activation })
    }
    Component {
        id: ownModel
        OrderRemarkViewModel {}
    }

    Loader {
        objectName: "orderRemarkContent"
        anchors.fill: parent
        active: !!page.viewModel
        sourceComponent: Item {
            ScrollView {
                id: scroller
                objectName: "orderRemarkScroller"
                anchors.fill: parent
                contentWidth: availableWidth
                contentHeight: page.viewModel.contentHeight(page.height) + 48
                ScrollBar.vertical.policy: ScrollBar.AsNeeded

                RowLayout {
                    x: 24
                    y: 24
                    width: scroller.availableWidth - 48
                    height: page.viewModel.contentHeight(page.height)
                    spacing: 16

                    OrderRemarkBatchPanel {
                        viewModel: page.viewModel
                        Layout.preferredWidth: page.viewModel.batchColumnWidth(page.width)
                        Layout.fillHeight: true
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.minimumWidth: 0
                        spacing: 16
                        OrderRemarkActionCard {
                            viewModel: page.viewModel
                            Layout.fillWidth: true
                        }
                        OrderRemarkRulesCard {
                            viewModel: page.viewModel
                            Layout.fillWidth: true
                        }
                        OrderRemarkPreviewCard {
                            viewModel: page.viewModel
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.minimumHeight: 350
                        }
                    }
                }
            }

            AppModalOverlay {
                objectName: "orderRemarkExecutionModal"
                presented: page.viewModel.run.isPresented
                dismissOnBackdrop: !page.viewModel.run.isExecuting
                onDismissRequested: page.viewModel.closeExecutionDialog()
                OrderRemarkExecutionDialog {
                    viewModel: page.viewModel
                }
            }

            AppModalOverlay {
                objectName: "orderRemarkShopPickerModal"
                presented: page.viewModel.shops.isPickerPresented
                dismissOnBackdrop: !page.viewModel.shops.isBusy
                onDismissRequested: page.viewModel.shops.dismissPicker()
                MerchantShopPickerView {
                    picker: page.viewModel.shops.picker
                }
            }
        }
    }
}
