// "Change role": three choices; choosing one answers with its role word.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AnswerDialog {
    id: dialog
    objectName: "changeRoleDialog"
    property string current

    title: "Change role"
    confirmLabel: ""
    cancelLabel: "Cancel"

    contentItem: ColumnLayout {
        spacing: 0
        Repeater {
            model: [{ label: "Admin", role: "admin" }, { label: "Member", role: "user" }, { label: "Guest", role: "guest" }]
            delegate: RadioDelegate {
                required property var modelData
                objectName: "roleChoice:" + modelData.role
                Layout.fillWidth: true
                text: modelData.label
                checked: dialog.current === modelData.role
                onClicked: dialog.settle(modelData.role)
            }
        }
    }
}
