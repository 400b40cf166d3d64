// A round icon button with a tooltip, in the theme's colours.
import QtQuick
import QtQuick.Controls
import Tambrel

ToolButton {
    id: control
    property string iconName
    property color iconColor: Theme.onSurfaceVariant
    property string tooltip
    property real iconSize: 24

    implicitWidth: 48
    implicitHeight: 48
    hoverEnabled: true
    Accessible.name: tooltip

    // A press puts the tool tip away until the pointer leaves: a menu or
    // dialog the button opens keeps the button hovered underneath it.
    property bool _tipDismissed: false
    onPressed: _tipDismissed = true
    onHoveredChanged: if (!hovered) _tipDismissed = false
    ToolTip.visible: tooltip !== "" && hovered && !_tipDismissed
    ToolTip.text: tooltip
    ToolTip.delay: 600

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: control.iconName
            size: control.iconSize
            color: control.iconColor
        }
    }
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
            color: control.iconColor
            opacity: control.down ? 0.12 : control.hovered ? 0.08 : control.visualFocus ? 0.12 : 0
        }
        FocusRing {
            objectName: "focusRing"
            shown: control.visualFocus
        }
    }
}
