// "Rename PDF": one outlined "Name" field holding the current name. Only
// "Save" saves; the Enter key does not submit.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Dialog {
    id: dialog
    objectName: "renameDialog"
    property var fileId
    property string currentName
    readonly property alias typedName: field.text

    // Closed with "Save": the caller trims and compares.
    signal save(var fileId, string currentName, string typedName)

    function ask(id, name) {
        fileId = id
        currentName = name
        field.text = name
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: "Rename PDF"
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
            objectName: "renameField"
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
            Accessible.name: "Name"
            // Enter must not submit.
            Keys.onReturnPressed: event => event.accepted = true
            Keys.onEnterPressed: event => event.accepted = true
            background: Rectangle {
                radius: 4
                color: "transparent"
                border.width: field.activeFocus ? 2 : 1
                border.color: field.activeFocus ? Theme.primary : Theme.outline
                // The outlined label sits in a gap of the border.
                Rectangle {
                    x: 12
                    y: -height / 2
                    width: nameLabel.implicitWidth + 8
                    height: nameLabel.implicitHeight
                    color: Theme.surfaceContainerHigh
                    Label {
                        id: nameLabel
                        objectName: "renameFieldLabel"
                        anchors.centerIn: parent
                        text: "Name"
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
            objectName: "renameCancel"
            variant: "text"
            text: "Cancel"
            Layout.bottomMargin: 16
            onClicked: dialog.close()
        }
        KitButton {
            objectName: "renameSave"
            variant: "text"
            text: "Save"
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            onClicked: {
                dialog.close()
                dialog.save(dialog.fileId, dialog.currentName, field.text)
            }
        }
    }
}
