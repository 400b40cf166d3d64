// The keyboard focus mark of the shared controls: a ring in the theme's
// primary colour just outside the shape it is put in (a button's
// background), or just inside it with a negative `gap` (a row inside a list
// that clips), shown while `shown` (the control's visualFocus: the focus
// came by Tab, not by a click).
import QtQuick
import Tambrel

Rectangle {
    property bool shown: false
    property real gap: 3

    anchors.fill: parent
    anchors.margins: -gap
    radius: Math.max(0, (parent && parent.radius !== undefined ? parent.radius : 0) + gap)
    color: "transparent"
    border.width: 2
    border.color: Theme.primary
    visible: shown
}
