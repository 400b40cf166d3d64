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
    // A press puts the tool tip away until the pointer leaves (the drawer or
    // menu the button opens keeps it hovered underneath).
    property bool _tipDismissed: false
    onPressed: _tipDismissed = true
    onHoveredChanged: if (!hovered) _tipDismissed = false
    ToolTip.visible: hovered && tooltip !== "" && !_tipDismissed
    ToolTip.delay: 600
    ToolTip.text: tooltip

    contentItem: Icon {
        name: button.iconName
        color: button.enabled ? button.iconColour : Theme.outline
    }
}
