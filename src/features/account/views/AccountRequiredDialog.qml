// "Account required": asked before creating or joining an ensemble without an
// account. Answers once with "signin", "register" or "" (cancelled, dismissed).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Dialog {
    id: dialog
    objectName: "accountRequiredDialog"
    property bool _settled: false
    signal answered(string choice)

    function settle(choice) {
        if (_settled)
            return
        _settled = true
        answered(choice)
        close()
    }

    title: "Account required"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(460, parent ? parent.width - 48 : 460)
    Material.background: Theme.surfaceContainerHigh
    Material.foreground: Theme.onSurface
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.32) }
    onClosed: {
        settle("")
        destroy()
    }

    header: Label {
        text: dialog.title
        font.pixelSize: 24
        color: Theme.onSurface
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        bottomPadding: 8
    }
    contentItem: Label {
        text: "Register or sign in to create or join an ensemble."
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: Theme.onSurfaceVariant
    }
    footer: DialogButtons {
        KitButton {
            objectName: "authRequiredCancel"
            text: "Cancel"
            variant: "text"
            onClicked: dialog.settle("")
        }
        KitButton {
            objectName: "authRequiredSignIn"
            text: "Sign in"
            variant: "text"
            onClicked: dialog.settle("signin")
        }
        KitButton {
            objectName: "authRequiredRegister"
            text: "Register"
            variant: "filled"
            onClicked: dialog.settle("register")
        }
    }
}
