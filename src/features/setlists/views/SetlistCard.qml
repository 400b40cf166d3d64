// One setlist of the setlists page: icon or checkbox, name, creation time and
// the row menu. A long press (mouse or touch) selects.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Rectangle {
    id: card
    required property int index
    required property var setlistId
    required property string name
    required property var createdAt
    property bool selectionMode: false
    property bool selected: false

    signal tapped()
    signal longPressed()
    signal runningOrderRequested()
    signal renameRequested()
    signal editRequested()
    signal deleteRequested()

    objectName: "setlistCard_" + name
    implicitHeight: 72
    radius: 12
    color: selected ? Theme.secondaryContainer : Theme.surfaceContainerLow
    border.width: selected ? 0 : 1
    border.color: Theme.outlineVariant

    MouseArea {
        id: area
        objectName: "setlistCardArea"
        anchors.fill: parent
        hoverEnabled: true
        pressAndHoldInterval: 500
        property bool held: false
        onPressed: held = false
        onPressAndHold: {
            held = true
            card.longPressed()
        }
        onClicked: if (!held) card.tapped()
    }
    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: Theme.onSurface
        opacity: area.pressed ? 0.10 : area.containsMouse ? 0.05 : 0
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 4
        spacing: 16

        Item {
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            Icon {
                anchors.centerIn: parent
                visible: !card.selectionMode
                name: "queue_music"
                size: 28
                color: Theme.primary
            }
            CheckBox {
                objectName: "setlistCardCheck"
                anchors.centerIn: parent
                visible: card.selectionMode
                checked: card.selected
                Material.accent: Theme.primary
                onToggled: card.tapped()
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "setlistCardTitle"
                Layout.fillWidth: true
                text: card.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                color: card.selected ? Theme.onSecondaryContainer : Theme.onSurface
            }
            Label {
                objectName: "setlistCardSubtitle"
                Layout.fillWidth: true
                text: "Created: " + Format.dateTime(card.createdAt)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
                color: Theme.onSurfaceVariant
            }
        }
        RowActionsMenu {
            objectName: "setlistCardMenu"
            actions: [
                RowAction { label: "View running order"; icon: "list"; onSelected: card.runningOrderRequested() },
                RowAction { label: "Rename"; icon: "edit"; onSelected: card.renameRequested() },
                RowAction { label: "Edit files"; icon: "playlist_add"; onSelected: card.editRequested() },
                RowAction { label: "Delete"; icon: "delete"; destructive: true; onSelected: card.deleteRequested() }
            ]
        }
    }
}
