// The drag handle on top of a bottom sheet.
import QtQuick
import Tambrel

Rectangle {
    width: 32
    height: 4
    radius: 2
    color: Theme.onSurfaceVariant
    opacity: 0.4
}
