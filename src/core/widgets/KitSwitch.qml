// A switch in the theme's colours that shows the keyboard focus as the kit's
// buttons do: a ring in the primary colour around its track (the style's own
// mark is a faint ripple).
import QtQuick
import QtQuick.Controls
import Tambrel

Switch {
    id: control

    FocusRing {
        objectName: "focusRing"
        parent: control.indicator
        radius: height / 2
        shown: control.visualFocus
    }
}
