// A check box that shows the keyboard focus as the kit's buttons do: a ring
// in the primary colour around the box and its text (the style's own mark is
// a faint ripple).
import QtQuick
import QtQuick.Controls
import Tambrel

CheckBox {
    id: control

    FocusRing {
        objectName: "focusRing"
        shown: control.visualFocus
    }
}
