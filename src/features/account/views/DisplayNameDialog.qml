// "Display name": one field holding the member's current name.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tambrel

AnswerDialog {
    id: dialog
    objectName: "displayNameDialog"
    property string current

    title: "Display name"
    confirmLabel: "Save"
    confirmValue: function() { return field.text }
    onOpened: field.forceActiveFocus()

    contentItem: TextField {
        id: field
        objectName: "displayNameField"
        text: dialog.current
        placeholderText: "Display name"
        selectByMouse: true
        font.pixelSize: 16
        Keys.onReturnPressed: dialog.settle(field.text)
        Keys.onEnterPressed: dialog.settle(field.text)
    }
}
