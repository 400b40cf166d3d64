// One row of the setlists and charts admin pages, as a ListView delegate: a
// card centred in its list, at most 960 wide, that opens the item on a tap;
// its icon, name and subtitle, an optional pill, and the row's menu. It is a
// Tab stop, as the list cards are.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Rectangle {
    id: row
    property string itemId
    property string itemName
    property string itemSubtitle
    property string icon
    // "setlist": its parts are "setlistRowArea", "setlistName",
    // "setlistSubtitle" and the menu "setlistMenu:<id>".
    property string namePrefix
    property bool busy: false
    property bool actionsEnabled: true
    // The pill before the menu, named `pillName`, shown when `pillShown`.
    property string pillName
    property string pillText
    property bool pillShown: false
    signal opened()
    signal renameSelected()
    signal deleteSelected()

    width: Math.min(ListView.view.width - 32, 960)
    x: (ListView.view.width - width) / 2
    implicitHeight: itemSubtitle !== "" ? 64 : 56
    radius: 12
    color: Theme.surfaceContainerLow
    border.width: activeFocus ? 2 : 1
    border.color: activeFocus ? Theme.primary : Theme.outlineVariant

    // A Tab stop: focused, its border turns primary, and Enter or Space opens
    // the item as a tap does.
    objectName: namePrefix + "Row_" + itemName
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: itemName
    Keys.onPressed: event => {
        if (ScreenKit.isActivationKey(event.key, event.modifiers)) {
            event.accepted = true
            if (!event.isAutoRepeat)
                row.opened()
        }
    }

    MouseArea {
        id: tap
        objectName: row.namePrefix + "RowArea"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.opened()
    }
    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: Theme.onSurface
        opacity: tap.pressed ? 0.08 : tap.containsMouse ? 0.04 : 0
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 4
        spacing: 16
        Icon { name: row.icon; color: Theme.onSurfaceVariant }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: row.namePrefix + "Name"
                Layout.fillWidth: true
                text: row.itemName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 16
                color: Theme.onSurface
            }
            Label {
                objectName: row.namePrefix + "Subtitle"
                Layout.fillWidth: true
                visible: row.itemSubtitle !== ""
                text: row.itemSubtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 14
                color: Theme.onSurfaceVariant
            }
        }
        StatusPill {
            objectName: row.pillName
            visible: row.pillShown
            text: row.pillText
            Layout.rightMargin: 4
        }
        AdminRowActions {
            itemId: row.itemId
            menuName: row.namePrefix + "Menu"
            busy: row.busy
            actionsEnabled: row.actionsEnabled
            onRenameSelected: row.renameSelected()
            onDeleteSelected: row.deleteSelected()
        }
    }
}
