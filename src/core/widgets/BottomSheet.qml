// A modal sheet that rises from the window's bottom edge, as tall as its
// content needs (at most 90 % of the window), with a drag handle on top. Its
// content goes into `content` (a column laid out inside a flickable).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

SheetFrame {
    id: sheet
    default property alias content: column.data

    height: Math.min(column.implicitHeight + topPadding + bottomPadding + 20, (parent ? parent.height : 800) * 0.9)
    topPadding: 8
    // Sheets with text fields keep their content above an on-screen keyboard
    // (a tablet's); a desktop keyboard takes no room and leaves 16.
    property bool keyboardInset: false
    bottomPadding: 16 + (keyboardInset && Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0)

    contentItem: Item {
        SheetHandle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
        }
        Flickable {
            anchors.fill: parent
            anchors.topMargin: 20
            clip: true
            contentHeight: column.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}
            ColumnLayout {
                id: column
                width: parent.width
                spacing: 0
            }
        }
    }
}
