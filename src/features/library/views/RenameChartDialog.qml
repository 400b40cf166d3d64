// "Rename PDF": one outlined "Name" field holding the current name. Only
// "Save" saves; the Enter key does not submit.
import QtQuick
import Tambrel

NameDialog {
    id: dialog
    objectName: "renameDialog"
    property var fileId
    property string currentName
    readonly property alias typedName: dialog.text

    // Closed with "Save": the caller trims and compares.
    signal save(var fileId, string currentName, string typedName)

    function ask(id, name) {
        fileId = id
        currentName = name
        text = name
        open()
    }

    title: "Rename PDF"
    fieldName: "renameField"
    labelName: "renameFieldLabel"
    cancelName: "renameCancel"
    confirmName: "renameSave"
    onConfirmed: {
        close()
        save(fileId, currentName, text)
    }
}
