// The modal delete confirmation; ScreenKit.confirmDelete creates one per call
// and this dialog settles the caller's promise exactly once.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Dialog {
    id: dialog
    objectName: "confirmDeleteDialog"
    property string message
    property string confirmLabel: "Delete"
    property var resolver: null
    property bool _settled: false

    function _settle(result) {
        if (_settled)
            return
        _settled = true
        if (typeof resolver === "function")
            resolver(result)
        dialog.close()
    }

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 400, 400)
    Material.background: Theme.surfaceContainerHigh

    // Material 3 scrim: black at 32 %, in light and dark alike.
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.32)
    }
    contentItem: Label {
        objectName: "confirmDeleteMessage"
        text: dialog.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.onSurfaceVariant
        font.pixelSize: 14
    }

    // Both buttons on one line at the dialog's bottom right: a text button
    // "Cancel" and the confirm button filled in the error colour.
    footer: DialogButtons {
        KitButton {
            objectName: "confirmDeleteCancel"
            text: "Cancel"
            variant: "text"
            Layout.alignment: Qt.AlignVCenter
            onClicked: dialog._settle(false)
        }
        KitButton {
            objectName: "confirmDeleteConfirm"
            text: dialog.confirmLabel
            variant: "filled"
            containerColor: Theme.error
            contentColor: Theme.onError
            Layout.alignment: Qt.AlignVCenter
            onClicked: dialog._settle(true)
        }
    }

    // Escape, a press outside or any other way of closing counts as "no".
    onClosed: _settle(false)
}
