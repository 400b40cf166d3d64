// "Delete your account?": the password (sent exactly as typed), then the
// deletion on the server. When the user alone administers ensembles, the
// dialog turns into a second step that names them and opens their members
// pages, where the admin role can be handed over. `closedWith(true)` after a
// deletion; `closedWith(false)` for every other way of closing.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Dialog {
    id: dialog
    objectName: "deleteAccountDialog"
    // Opens an ensemble's members page; the hub may put its own.
    property var openMembers: function(ensembleId) {
        Router.push(Router.path("ensemble-members", {id: ensembleId}))
    }
    property bool destroyOnClose: false
    property bool _deleted: false
    signal closedWith(bool deleted)

    title: "Delete your account?"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: vm.busy ? Popup.CloseOnPressOutside : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(480, parent ? parent.width - 48 : 480)
    Material.background: Theme.surfaceContainerHigh
    Material.foreground: Theme.onSurface
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.32) }

    DeleteAccountViewModel {
        id: vm
        objectName: "deleteAccountViewModel"
        shown: dialog.visible
        onDeleted: {
            dialog._deleted = true
            dialog.close()
        }
    }

    onOpened: password.field.forceActiveFocus()
    onClosed: {
        closedWith(_deleted)
        if (destroyOnClose)
            destroy()
    }

    function _delete() {
        if (!vm.busy && password.text !== "")
            vm.deleteAccount(password.text)
    }

    header: Label {
        text: dialog.title
        textFormat: Text.PlainText
        font.pixelSize: 24
        color: Theme.onSurface
        wrapMode: Text.Wrap
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        bottomPadding: 8
    }

    contentItem: ColumnLayout {
        spacing: 16
        Label {
            objectName: "deleteAccountText"
            text: vm.soleAdmin ? vm.soleAdminText
                               : "You'll be removed from every ensemble. This email can be used to register again, but as a brand-new account — nothing carries over."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.onSurfaceVariant
            Layout.fillWidth: true
        }
        FormTextField {
            id: password
            objectName: "deleteAccountPassword"
            visible: !vm.soleAdmin
            enabled: !vm.busy
            label: "Password"
            labelColor: Theme.surfaceContainerHigh
            iconName: "lock"
            password: true
            errorText: vm.errorText
            Layout.fillWidth: true
            onAccepted: dialog._delete()
        }
        Repeater {
            model: vm.soleAdmin ? vm.soleAdminEnsembles : []
            delegate: KitButton {
                // Full width and full height: the form's main action.
                topInset: 0
                bottomInset: 0
                implicitHeight: 44
                required property var modelData
                objectName: "openMembers:" + modelData.id
                variant: "outlined"
                iconName: "group"
                text: vm.soleAdminEnsembles.length > 1 ? "Open members · " + modelData.name : "Open members"
                Layout.fillWidth: true
                onClicked: {
                    const id = modelData.id
                    const open = dialog.openMembers
                    dialog.close()
                    open(id)
                }
            }
        }
    }

    footer: DialogButtons {
        KitButton {
            objectName: vm.soleAdmin ? "deleteAccountClose" : "deleteAccountCancel"
            text: vm.soleAdmin ? "Close" : "Cancel"
            variant: "text"
            enabled: vm.soleAdmin || !vm.busy
            onClicked: dialog.close()
        }
        KitButton {
            objectName: "deleteAccountConfirm"
            visible: !vm.soleAdmin
            text: "Delete"
            busy: vm.busy
            enabled: !vm.busy && password.text !== ""
            containerColor: Theme.error
            contentColor: Theme.onError
            onClicked: dialog._delete()
        }
    }
}
