// An icon button of the reader's bars. Tab reaches it (the overlay walks its
// bars' controls); a click leaves the keyboard focus where it was, so the
// turn keys keep reaching the pages.
import QtQuick
import QtQuick.Controls
import Tambrel

ToolButton {
    id: button
    property string iconName
    property string tooltip
    property color iconColour: Theme.onSurface

    focusPolicy: Qt.TabFocus
    implicitWidth: 48
    implicitHeight: 48
    hoverEnabled: true
    Accessible.name: tooltip
    // A press puts the tool tip away until the pointer leaves (the drawer or
    // menu the button opens keeps it hovered underneath).
    property bool _tipDismissed: false
    onPressed: _tipDismissed = true
    onHoveredChanged: if (!hovered) _tipDismissed = false
    ToolTip.visible: hovered && tooltip !== "" && !_tipDismissed
    ToolTip.delay: 600
    ToolTip.text: tooltip

    background: Rectangle {
        implicitWidth: 40
        implicitHeight: 40
        width: 40
        height: 40
        anchors.centerIn: parent
        radius: 20
        color: "transparent"
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.onSurface
            opacity: button.down ? 0.12 : button.hovered ? 0.08 : button.visualFocus ? 0.12 : 0
        }
        FocusRing {
            objectName: "focusRing"
            shown: button.visualFocus
        }
    }
    contentItem: Icon {
        name: button.iconName
        color: button.enabled ? button.iconColour : Theme.outline
    }
}
