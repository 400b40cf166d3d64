// The setlist name dialog: "Create Setlist" with an empty field, or "Edit
// Setlist" holding the current name. The confirm handler decides whether the
// dialog closes (create keeps it open for a blank name).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Dialog {
    id: dialog
    objectName: "setlistNameDialog"
    property string confirmLabel: "Create"
    property string hint: ""
    property var setlistId: null
    property string currentName: ""
    // Called with the typed text; returns true when the dialog may close.
    property var confirmHandler: null
    readonly property alias typedName: field.text

    function ask(dialogTitle, confirm, hintText, id, name, handler) {
        title = dialogTitle
        confirmLabel = confirm
        hint = hintText
        setlistId = id
        currentName = name
        confirmHandler = handler
        field.text = name
        open()
    }

    function _confirm() {
        const close = typeof confirmHandler === "function" ? confirmHandler(field.text) : true
        if (close !== false)
            dialog.close()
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

    onOpened: {
        field.forceActiveFocus()
        field.selectAll()
    }

    contentItem: Item {
        implicitHeight: field.implicitHeight + 8
        TextField {
            id: field
            objectName: "setlistNameField"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            implicitHeight: 56
            leftPadding: 16
            rightPadding: 16
            topPadding: 0
            bottomPadding: 0
            verticalAlignment: TextInput.AlignVCenter
            font.pixelSize: 16
            color: Theme.onSurface
            selectByMouse: true
            selectionColor: Theme.primaryContainer
            selectedTextColor: Theme.onPrimaryContainer
            Accessible.name: "Setlist Name"
            Keys.onReturnPressed: event => event.accepted = true
            Keys.onEnterPressed: event => event.accepted = true
            Text {
                objectName: "setlistNameHint"
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                visible: field.text === "" && dialog.hint !== ""
                text: dialog.hint
                textFormat: Text.PlainText
                font.pixelSize: 16
                color: Theme.onSurfaceVariant
            }
            background: Rectangle {
                radius: 4
                color: "transparent"
                border.width: field.activeFocus ? 2 : 1
                border.color: field.activeFocus ? Theme.primary : Theme.outline
                Rectangle {
                    x: 12
                    y: -height / 2
                    width: nameLabel.implicitWidth + 8
                    height: nameLabel.implicitHeight
                    color: Theme.surfaceContainerHigh
                    Label {
                        id: nameLabel
                        objectName: "setlistNameLabel"
                        anchors.centerIn: parent
                        text: "Setlist Name"
                        font.pixelSize: 12
                        color: field.activeFocus ? Theme.primary : Theme.onSurfaceVariant
                    }
                }
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        KitButton {
            objectName: "setlistNameCancel"
            variant: "text"
            text: "Cancel"
            Layout.bottomMargin: 16
            onClicked: dialog.close()
        }
        KitButton {
            objectName: "setlistNameConfirm"
            variant: "text"
            text: dialog.confirmLabel
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            onClicked: dialog._confirm()
        }
    }
}
