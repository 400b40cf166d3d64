// "Add to setlists as well?": tick setlists for the charts just imported.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Dialog {
    id: dialog
    objectName: "addToSetlistsDialog"
    property var setlists: []
    property var fileIds: []
    // Setlist ids in the order they were ticked.
    property var chosenIds: []
    property bool _added: false

    signal add(var fileIds, var setlistIds)
    // "Not now", Escape or a press outside.
    signal notNow()

    function ask(files, list) {
        fileIds = files
        setlists = list
        chosenIds = []
        _added = false
        open()
    }
    function toggle(id, on) {
        const next = chosenIds.filter(x => x !== id)
        if (on)
            next.push(id)
        chosenIds = next
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: "Add to setlists as well?"
    Material.background: Theme.surfaceContainerHigh
    Material.foreground: Theme.onSurface
    Material.accent: Theme.primary
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.32) }

    onClosed: {
        if (_added)
            add(fileIds, chosenIds)
        else
            notNow()
        chosenIds = []
    }

    contentItem: ColumnLayout {
        implicitWidth: 380
        spacing: 8
        Label {
            Layout.fillWidth: true
            text: "Choose setlists to include the new files:"
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.onSurfaceVariant
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(setlistColumn.implicitHeight,
                                             dialog.parent ? dialog.parent.height * 0.5 : 320)
            contentWidth: 380
            clip: true
            ColumnLayout {
                id: setlistColumn
                width: 380
                spacing: 0
                Repeater {
                    model: dialog.setlists
                    delegate: KitCheckBox {
                        required property var modelData
                        objectName: "setlistCheck_" + modelData.name
                        Layout.fillWidth: true
                        text: modelData.name
                        checked: dialog.chosenIds.indexOf(modelData.id) >= 0
                        onToggled: dialog.toggle(modelData.id, checked)
                    }
                }
            }
        }
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        KitButton {
            objectName: "setlistsNotNow"
            variant: "text"
            text: "Not now"
            Layout.bottomMargin: 16
            onClicked: dialog.close()
        }
        KitButton {
            objectName: "setlistsAdd"
            variant: "filled"
            text: "Add"
            enabled: dialog.chosenIds.length > 0
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
            onClicked: {
                dialog._added = true
                dialog.close()
            }
        }
    }
}
