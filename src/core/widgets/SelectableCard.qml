// One item of a personal list page (a chart, a setlist): icon or checkbox,
// title, subtitle, and the row menu with `actions`. A tap reports tapped(),
// a long press (mouse or touch) longPressed(); the page decides what they
// select or open. Its parts are named `namePrefix` + Area, Check, Title,
// Subtitle and Menu. The card is a Tab stop of its own: focused, it shows a
// ring in the primary colour, and Enter or Space is a tap.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Rectangle {
    id: card
    property string namePrefix
    property string iconName
    property string title
    property string subtitle
    property bool selectionMode: false
    property bool selected: false
    property alias actions: menu.actions

    signal tapped()
    signal longPressed()

    implicitHeight: 72
    radius: 12
    color: selected ? Theme.secondaryContainer : Theme.surfaceContainerLow
    border.width: activeFocus ? 2 : selected ? 0 : 1
    border.color: activeFocus ? Theme.primary : Theme.outlineVariant

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: title
    Keys.onPressed: event => {
        if (ScreenKit.isActivationKey(event.key, event.modifiers)) {
            event.accepted = true
            if (!event.isAutoRepeat)
                card.tapped()
        }
    }

    MouseArea {
        id: area
        objectName: card.namePrefix + "Area"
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
                name: card.iconName
                size: 28
                color: Theme.primary
            }
            KitCheckBox {
                objectName: card.namePrefix + "Check"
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
                objectName: card.namePrefix + "Title"
                Layout.fillWidth: true
                text: card.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                color: card.selected ? Theme.onSecondaryContainer : Theme.onSurface
            }
            Label {
                objectName: card.namePrefix + "Subtitle"
                Layout.fillWidth: true
                text: card.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
                color: Theme.onSurfaceVariant
            }
        }
        RowActionsMenu {
            id: menu
            objectName: card.namePrefix + "Menu"
        }
    }
}
