// An icon button of the reader's bars. It never takes the keyboard focus, so
// the turn keys keep reaching the pages.
import QtQuick
import QtQuick.Controls
import Tambrel

ToolButton {
    id: button
    property string iconName
    property string tooltip
    property color iconColour: Theme.onSurface

    focusPolicy: Qt.NoFocus
    implicitWidth: 48
    implicitHeight: 48
    hoverEnabled: true
    Accessible.name: tooltip
    ToolTip.visible: hovered && tooltip !== ""
    ToolTip.delay: 600
    ToolTip.text: tooltip

    contentItem: Icon {
        name: button.iconName
        color: button.enabled ? button.iconColour : Theme.outline
    }
}
