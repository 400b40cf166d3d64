// One tappable row of a list page: a card centred in its list, at most 960
// wide, that answers the pointer with a tint. Used as a ListView delegate; the
// row's content goes inside. It is a Tab stop: focused, it shows a ring in the
// primary colour, and Enter or Space is a click.
import QtQuick
import Tambrel

Rectangle {
    id: card
    signal clicked()

    x: (ListView.view.width - width) / 2
    width: Math.min(ListView.view.width - 32, 960)
    implicitHeight: 64
    radius: 12
    color: Theme.surfaceContainerLow
    border.width: activeFocus ? 2 : 1
    border.color: activeFocus ? Theme.primary : Theme.outlineVariant

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Keys.onPressed: event => {
        if (ScreenKit.isActivationKey(event.key, event.modifiers)) {
            event.accepted = true
            if (!event.isAutoRepeat)
                card.clicked()
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: card.clicked()
    }
    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: Theme.onSurface
        opacity: area.pressed ? 0.10 : area.containsMouse ? 0.05 : 0
    }
}
