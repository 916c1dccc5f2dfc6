import QtQuick
import QtQuick.Layouts
import Nimbrel

// The remark rules: one chip per field, in the fixed order; the remark follows the ticking order.
AppCard {
    id: card
    objectName: "orderRemarkRulesCard"
    property OrderRemarkViewModel viewModel
    cornerRadius: 12
    implicitHeight: column.implicitHeight + 32

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 12
        SectionHeading {
            text: qsTr("备注规则")
        }
        // The chips wrap onto a second line where a language's titles do not fit on one.
        Flow {
            objectName: "orderRemarkFieldChips"
            Layout.fillWidth: true
            spacing: 10
            Repeater {
                    model: card.viewModel.fieldChips
                OrderRemarkChip {
                    required property var modelData
                    objectName: "orderRemarkField_" + modelData.value
                    text: modelData.title
                    active: modelData.selected
                    enabled: !card.viewModel.run.isExecuting
                    onClicked: card.viewModel.toggleFieldNamed(modelData.value)
                }
            }
        }
    }
}
