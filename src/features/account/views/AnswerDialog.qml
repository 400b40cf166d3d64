// The frame of the members page's dialogs: a modal dialog that answers its
// caller exactly once, with the confirm button's value or, for "Cancel", a
// press outside, Escape or any other way of closing, with null.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Dialog {
    id: dialog
    property int token: 0
    property string cancelLabel: "Cancel"
    // Empty: no confirm button (the dialog answers from its content).
    property string confirmLabel: "Save"
    property bool confirmEnabled: true
    property color confirmColor: Theme.primary
    property color onConfirmColor: Theme.onPrimary
    // What "confirm" answers.
    property var confirmValue: function() { return true }
    property bool _settled: false
    // A dialog made for one question goes once it has closed.
    property bool destroyOnClose: false
    signal answered(int token, var result)

    function settle(result) {
        if (_settled)
            return
        _settled = true
        answered(token, result)
        close()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(440, parent ? parent.width - 48 : 440)
    Material.background: Theme.surfaceContainerHigh
    Material.foreground: Theme.onSurface
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.32) }

    header: Label {
        text: dialog.title
        textFormat: Text.PlainText
        font.pixelSize: 24
        color: Theme.onSurface
        elide: Text.ElideRight
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        bottomPadding: 8
    }

    footer: DialogButtons {
        KitButton {
            objectName: "dialogCancel"
            visible: dialog.cancelLabel !== ""
            text: dialog.cancelLabel
            variant: "text"
            onClicked: dialog.settle(null)
        }
        KitButton {
            objectName: "dialogConfirm"
            visible: dialog.confirmLabel !== ""
            text: dialog.confirmLabel
            variant: "filled"
            enabled: dialog.confirmEnabled
            containerColor: dialog.confirmColor
            contentColor: dialog.onConfirmColor
            onClicked: dialog.settle(dialog.confirmValue())
        }
    }

    onClosed: {
        settle(null)
        if (destroyOnClose)
            destroy()
    }
}
