// A modal sheet that rises from the window's bottom edge, as tall as its
// content needs (at most 90 % of the window), with a drag handle on top. Its
// content goes into `content` (a column laid out inside a flickable).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Popup {
    id: sheet
    default property alias content: column.data
    property real maxWidth: 640
    // A sheet made for one showing goes once it has closed.
    property bool destroyOnClose: false
    onClosed: if (destroyOnClose) destroy()

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width : maxWidth, maxWidth)
    x: parent ? (parent.width - width) / 2 : 0
    // Slides by this share of its height (an animated y would lose its
    // binding, and a sheet that grows after opening would sink off screen).
    property real _raised: 0
    y: parent ? parent.height - height * _raised : 0
    height: Math.min(column.implicitHeight + topPadding + bottomPadding + 20, (parent ? parent.height : 800) * 0.9)
    padding: 0
    topPadding: 8
    // Sheets with text fields keep their content above an on-screen keyboard
    // (a tablet's); a desktop keyboard takes no room and leaves 16.
    property bool keyboardInset: false
    bottomPadding: 16 + (keyboardInset && Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0)

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.32) }
    enter: Transition { NumberAnimation { property: "_raised"; from: 0; to: 1; duration: Theme.animations ? 250 : 0; easing.type: Easing.OutCubic } }
    exit: Transition { NumberAnimation { property: "_raised"; to: 0; duration: Theme.animations ? 200 : 0; easing.type: Easing.InCubic } }

    background: Rectangle {
        color: Theme.surfaceContainerLow
        radius: 28
        // Square bottom corners: the sheet sits on the window's edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 28
            color: parent.color
        }
    }

    contentItem: Item {
        Rectangle {
            id: handle
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            width: 32
            height: 4
            radius: 2
            color: Theme.onSurfaceVariant
            opacity: 0.4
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
