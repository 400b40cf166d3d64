// A confirmation of the account hub whose change runs while the dialog stays
// open: the confirm button shows a spinner and both buttons are held until
// the hub reports the change's end, then the dialog closes whatever came of it.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Dialog {
    id: dialog
    property var hub: null
    property string message
    property string confirmLabel
    property bool danger: false
    // The hub's key of the change this dialog starts.
    property string actionKey
    // Starts the change; false when the hub refused it.
    property var confirmAction: null
    readonly property bool busy: hub !== null && hub.runningAction === actionKey

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: busy ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(440, parent ? parent.width - 48 : 440)
    Material.background: Theme.surfaceContainerHigh
    Material.foreground: Theme.onSurface
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.32) }
    onClosed: destroy()

    Connections {
        target: dialog.hub
        function onActionFinished(key, ok) {
            if (key === dialog.actionKey)
                dialog.close()
        }
    }

    header: Label {
        text: dialog.title
        textFormat: Text.PlainText
        font.pixelSize: 24
        color: Theme.onSurface
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        bottomPadding: 8
    }
    contentItem: Label {
        objectName: "hubConfirmMessage"
        text: dialog.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: Theme.onSurfaceVariant
    }
    footer: DialogButtons {
        KitButton {
            objectName: "hubConfirmCancel"
            text: "Cancel"
            variant: "text"
            enabled: !dialog.busy
            onClicked: dialog.close()
        }
        KitButton {
            objectName: "hubConfirmAction"
            text: dialog.confirmLabel
            variant: "filled"
            busy: dialog.busy
            enabled: !dialog.busy && !(dialog.hub && dialog.hub.actionRunning)
            containerColor: dialog.danger ? Theme.error : Theme.primary
            contentColor: dialog.danger ? Theme.onError : Theme.onPrimary
            onClicked: {
                if (typeof dialog.confirmAction === "function")
                    dialog.confirmAction()
            }
        }
    }
}
