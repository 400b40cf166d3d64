// The name dialog of the admin content pages ("New chart", "Rename part",
// ...): one focused field, Enter or the filled button answers with the typed
// text, anything else with null. The page trims and judges the answer.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AnswerDialog {
    id: dialog
    objectName: "contentNameDialog"
    property string fieldLabel
    property string initial
    // 0: no limit.
    property int maxLength: 0
    readonly property alias typed: field.text

    confirmValue: function() { return field.text }
    onOpened: {
        field.forceActiveFocus()
        field.selectAll()
    }

    contentItem: ColumnLayout {
        spacing: 6
        Label {
            objectName: "contentNameLabel"
            text: dialog.fieldLabel
            font.pixelSize: 12
            color: field.activeFocus ? Theme.primary : Theme.onSurfaceVariant
        }
        TextField {
            id: field
            objectName: "contentNameField"
            Layout.fillWidth: true
            text: dialog.initial
            maximumLength: dialog.maxLength > 0 ? dialog.maxLength : 32767
            selectByMouse: true
            font.pixelSize: 16
            Accessible.name: dialog.fieldLabel
            Keys.onReturnPressed: dialog.settle(field.text)
            Keys.onEnterPressed: dialog.settle(field.text)
        }
    }
}
