// What every sheet that rises from the window's bottom edge shares: the
// modal popup in the window overlay, its scrim, the slide in and out, and the
// surface with rounded upper corners. BottomSheet fills it with a scrolling
// column; a sheet with a list of its own sets `contentItem` itself.
import QtQuick
import QtQuick.Controls
import Tambrel

Popup {
    id: sheet
    property real maxWidth: 640
    property color color: Theme.surfaceContainerLow
    property real cornerRadius: 28
    // An outline sets a sheet apart from busy content under it (the reader's pages).
    property bool outlined: false
    // A sheet made for one showing goes once it has closed.
    property bool destroyOnClose: false
    onClosed: if (destroyOnClose) destroy()
    // Closed by Escape, the sheet hands the keyboard back to the control it
    // was opened from (read by KeyboardFocus).
    readonly property bool givesFocusBack: true

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width : maxWidth, maxWidth)
    x: parent ? (parent.width - width) / 2 : 0
    // Slides by this share of its height (an animated y would lose its
    // binding, and a sheet that grows after opening would sink off screen).
    // A sheet with transitions of its own sets `slides` off.
    property bool slides: true
    property real _raised: 0
    y: parent ? parent.height - height * (slides ? _raised : 1) : 0
    padding: 0

    // Material 3 scrim: black at 32 %, in light and dark alike.
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.32) }
    enter: Transition { NumberAnimation { property: "_raised"; from: 0; to: 1; duration: Theme.animations ? 250 : 0; easing.type: Easing.OutCubic } }
    exit: Transition { NumberAnimation { property: "_raised"; to: 0; duration: Theme.animations ? 200 : 0; easing.type: Easing.InCubic } }

    background: Rectangle {
        color: sheet.color
        radius: sheet.cornerRadius
        border.width: sheet.outlined ? 1 : 0
        border.color: Theme.outlineVariant
        // Square bottom corners: the sheet sits on the window's edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: parent.border.width
            anchors.rightMargin: parent.border.width
            height: parent.radius
            color: parent.color
        }
    }
}
