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

    ToolTip.visible: tooltip !== "" && hovered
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
        color: control.iconColor
        opacity: control.down ? 0.12 : control.hovered ? 0.08 : control.visualFocus ? 0.12 : 0
    }
}
