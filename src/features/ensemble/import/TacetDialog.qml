// Marks a part tacet with an optional note, edits the note, or clears the mark.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Dialog {
    id: dialog
    objectName: "tacetDialog"
    property string partName
    property bool isTacet: false
    property string note
    // "confirm" (with the field's text) or "clear"; nothing on cancel.
    signal confirmed(string note)
    signal cleared()

    function _confirm() {
        confirmed(field.text)
        close()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(480, parent ? parent.width - 48 : 480)
    Material.background: Theme.surfaceContainerHigh
    Material.foreground: Theme.onSurface
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.32) }
    onOpened: field.forceActiveFocus()
    onClosed: destroy()

    header: Label {
        objectName: "tacetDialogTitle"
        text: dialog.isTacet ? dialog.partName + " is tacet" : "Mark " + dialog.partName + " as tacet"
        textFormat: Text.PlainText
        font.pixelSize: 24
        color: Theme.onSurface
        elide: Text.ElideRight
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        bottomPadding: 8
    }

    contentItem: ColumnLayout {
        spacing: 16
        Label {
            Layout.fillWidth: true
            text: "Players on " + dialog.partName + " see \u201CTacet\u201D instead of a missing part."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.onSurfaceVariant
            font.pixelSize: 14
        }
        TextField {
            id: field
            objectName: "tacetNoteField"
            Layout.fillWidth: true
            text: dialog.note
            placeholderText: "Read the piano part"
            maximumLength: 200
            selectByMouse: true
            font.pixelSize: 16
            Label {
                text: "Note (optional)"
                color: field.activeFocus ? Theme.primary : Theme.onSurfaceVariant
                font.pixelSize: 12
                anchors.bottom: parent.top
                anchors.left: parent.left
            }
            Keys.onReturnPressed: dialog._confirm()
            Keys.onEnterPressed: dialog._confirm()
        }
    }

    footer: Item {
        implicitHeight: buttons.implicitHeight + 24
        RowLayout {
            id: buttons
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            KitButton {
                objectName: "tacetClear"
                visible: dialog.isTacet
                text: "Clear tacet"
                variant: "text"
                contentColor: Theme.error
                onClicked: { dialog.cleared(); dialog.close() }
            }
            Item { Layout.fillWidth: true }
            KitButton {
                objectName: "tacetCancel"
                text: "Cancel"
                variant: "text"
                onClicked: dialog.close()
            }
            KitButton {
                objectName: "tacetConfirm"
                text: dialog.isTacet ? "Save note" : "Mark tacet"
                variant: "filled"
                onClicked: dialog._confirm()
            }
        }
    }
}
