// One chart of the library list: icon or checkbox, name, last-opened or added
// time, and the row menu. A long press (mouse or touch) selects.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Rectangle {
    id: card
    required property int index
    required property var fileId
    required property string name
    required property var createdAt
    required property var lastOpenedAt
    property bool selectionMode: false
    property bool selected: false

    signal tapped()
    signal longPressed()
    signal renameRequested()
    signal deleteRequested()

    objectName: "libraryCard_" + name
    implicitHeight: 72
    radius: 12
    color: selected ? Theme.secondaryContainer : Theme.surfaceContainerLow
    border.width: selected ? 0 : 1
    border.color: Theme.outlineVariant

    readonly property bool opened: Format.dateTime(lastOpenedAt) !== ""
    readonly property string subtitle: opened ? "Last opened " + Format.dateTime(lastOpenedAt)
                                              : "Added " + Format.dateTime(createdAt)

    MouseArea {
        id: area
        objectName: "libraryCardArea"
        anchors.fill: parent
        hoverEnabled: true
        pressAndHoldInterval: 500
        // A press that became a long press is not also a tap.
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
                name: "picture_as_pdf"
                size: 28
                color: Theme.primary
            }
            CheckBox {
                objectName: "libraryCardCheck"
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
                objectName: "libraryCardTitle"
                Layout.fillWidth: true
                text: card.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                color: card.selected ? Theme.onSecondaryContainer : Theme.onSurface
            }
            Label {
                objectName: "libraryCardSubtitle"
                Layout.fillWidth: true
                text: card.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
                color: Theme.onSurfaceVariant
            }
        }
        RowActionsMenu {
            objectName: "libraryCardMenu"
            actions: [
                RowAction { label: "Rename"; icon: "edit"; onSelected: card.renameRequested() },
                RowAction { label: "Delete"; icon: "delete"; destructive: true; onSelected: card.deleteRequested() }
            ]
        }
    }
}
