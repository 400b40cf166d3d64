// The part-name dialog of the creation wizard: one field of at most 80
// characters, trimmed on submission; an empty name keeps the dialog open, and
// so does a name that `problem` objects to, with its sentence under the field.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Dialog {
    id: dialog
    objectName: "partNameDialog"
    property string actionLabel: "Add"
    property string initialText: ""
    property var submit: null
    property var problem: null

    function _submit() {
        const name = nameInput.text.trim()
        if (name === "")
            return
        const objection = typeof problem === "function" ? problem(name) : ""
        if (objection !== "") {
            nameInput.helperText = objection
            return
        }
        if (typeof submit === "function")
            submit(name)
        close()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(420, parent ? parent.width - 48 : 420)
    Material.background: Theme.surfaceContainerHigh
    Material.foreground: Theme.onSurface
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.32) }
    onOpened: nameInput.field.forceActiveFocus()
    onClosed: destroy()

    header: Label {
        text: dialog.title
        font.pixelSize: 24
        color: Theme.onSurface
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        bottomPadding: 8
    }
    contentItem: HubTextField {
        id: nameInput
        field.objectName: "partNameField"
        label: "Part Name"
        hint: "e.g., Alto Sax 3"
        maximumLength: 80
        text: dialog.initialText
        error: helperText !== ""
        onEdited: helperText = ""
        onSubmitted: dialog._submit()
    }
    footer: DialogButtons {
        KitButton {
            objectName: "partNameCancel"
            text: "Cancel"
            variant: "text"
            onClicked: dialog.close()
        }
        KitButton {
            objectName: "partNameSubmit"
            text: dialog.actionLabel
            onClicked: dialog._submit()
        }
    }
}
