// A dialog with one outlined name field (its label in a gap of the border, a
// hint inside it while it is empty) over "Cancel" and the confirm button.
// Unless `enterSubmits`, the Enter key does not submit: only the button
// reports confirmed(), and the user decides whether the dialog closes. On opening, the field takes the
// focus with its text selected. The users name its parts (fieldName, ...).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Dialog {
    id: dialog
    property string label: "Name"
    property string hint: ""
    property string confirmLabel: "Save"
    property alias text: field.text
    property string fieldName
    property string labelName
    property string hintName
    property string cancelName
    property string confirmName
    // Enter in the field reports confirmed() as the button does.
    property bool enterSubmits: false

    signal confirmed()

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
            objectName: dialog.fieldName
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
            Accessible.name: dialog.label
            Keys.onReturnPressed: event => {
                event.accepted = true
                if (dialog.enterSubmits)
                    dialog.confirmed()
            }
            Keys.onEnterPressed: event => {
                event.accepted = true
                if (dialog.enterSubmits)
                    dialog.confirmed()
            }
            Text {
                objectName: dialog.hintName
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
                // The outlined label sits in a gap of the border.
                Rectangle {
                    x: 12
                    y: -height / 2
                    width: nameLabel.implicitWidth + 8
                    height: nameLabel.implicitHeight
                    color: Theme.surfaceContainerHigh
                    Label {
                        id: nameLabel
                        objectName: dialog.labelName
                        anchors.centerIn: parent
                        text: dialog.label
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
            objectName: dialog.cancelName
            variant: "text"
            text: "Cancel"
            Layout.bottomMargin: 16
            onClicked: dialog.close()
        }
        KitButton {
            objectName: dialog.confirmName
            variant: "text"
            text: dialog.confirmLabel
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            onClicked: dialog.confirmed()
        }
    }
}
