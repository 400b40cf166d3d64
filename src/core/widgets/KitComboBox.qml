// A drop-down that shows the keyboard focus as the kit's buttons do: a ring
// in the primary colour around its box (the style's own mark is a faint
// ripple).
import QtQuick
import QtQuick.Controls
import Tambrel

ComboBox {
    id: control

    FocusRing {
        objectName: "focusRing"
        // Beside the box, not in it: the style draws the box through a
        // layer, which would cut off a ring outside its bounds.
        anchors.fill: control.background
        shown: control.visualFocus
    }
}
