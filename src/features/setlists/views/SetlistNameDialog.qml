// The setlist name dialog: "Create Setlist" with an empty field, or "Edit
// Setlist" holding the current name. The confirm handler decides whether the
// dialog closes (create keeps it open for a blank name); Enter in the field
// confirms as the button does.
import QtQuick
import Tambrel

NameDialog {
    id: dialog
    objectName: "setlistNameDialog"
    property var setlistId: null
    property string currentName: ""
    // Called with the typed text; returns true when the dialog may close.
    property var confirmHandler: null
    readonly property alias typedName: dialog.text

    function ask(dialogTitle, confirm, hintText, id, name, handler) {
        title = dialogTitle
        confirmLabel = confirm
        hint = hintText
        setlistId = id
        currentName = name
        confirmHandler = handler
        text = name
        open()
    }

    function _confirm() {
        const close = typeof confirmHandler === "function" ? confirmHandler(text) : true
        if (close !== false)
            dialog.close()
    }

    confirmLabel: "Create"
    label: "Setlist Name"
    fieldName: "setlistNameField"
    labelName: "setlistNameLabel"
    hintName: "setlistNameHint"
    cancelName: "setlistNameCancel"
    confirmName: "setlistNameConfirm"
    enterSubmits: true
    onConfirmed: _confirm()
}
