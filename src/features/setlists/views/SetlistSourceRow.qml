// One chart of the editor's source pane: its name and an add button. A long
// press of 500 milliseconds (mouse or touch) without moving off starts dragging
// it; both setlist editors use it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

Rectangle {
    id: row
    property var chartId
    property string title

    signal addClicked()
    signal dragStart(point scenePos, point grab)
    signal dragMove(point scenePos)
    signal dragEnd(bool dropped)

    objectName: "editorSourceRow_" + title
    implicitHeight: 56
    radius: 12
    color: Theme.surfaceContainerLow
    border.width: 1
    border.color: Theme.outlineVariant

    MouseArea {
        id: area
        objectName: "editorSourceRowArea"
        anchors.fill: parent
        hoverEnabled: true
        property bool dragging: false
        // Where the press began and where the pointer is now, in the row.
        property point pressedAt
        property point pointerAt
        onPressed: mouse => {
            pressedAt = Qt.point(mouse.x, mouse.y)
            pointerAt = pressedAt
            hold.start()
        }
        onPositionChanged: mouse => {
            pointerAt = Qt.point(mouse.x, mouse.y)
            if (dragging) {
                row.dragMove(area.mapToItem(null, mouse.x, mouse.y))
                return
            }
            // A press that moves off before the wait is over is not a long
            // press: it drags nothing, now or later.
            const far = Qt.styleHints.startDragDistance
            if (hold.running && (Math.abs(mouse.x - pressedAt.x) > far || Math.abs(mouse.y - pressedAt.y) > far))
                hold.stop()
        }
        onReleased: finish(true)
        onCanceled: finish(false)
        function begin() {
            if (!pressed || dragging)
                return
            dragging = true
            // From here on the list must not take the gesture as a flick.
            preventStealing = true
            row.dragStart(area.mapToItem(null, pointerAt.x, pointerAt.y), pointerAt)
        }
        function finish(dropped) {
            hold.stop()
            if (!dragging)
                return
            dragging = false
            preventStealing = false
            row.dragEnd(dropped)
        }
        HoldTimer {
            id: hold
            interval: 500
            onElapsed: area.begin()
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: Theme.onSurface
        opacity: area.dragging ? 0.12 : area.pressed ? 0.08 : area.containsMouse ? 0.04 : 0
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 4
        spacing: 12
        Icon { name: "library_music"; color: Theme.primary; size: 22 }
        Label {
            objectName: "editorSourceRowTitle"
            Layout.fillWidth: true
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 15
            color: Theme.onSurface
        }
        KitIconButton {
            objectName: "editorAddButton"
            iconName: "add"
            iconColor: Theme.primary
            tooltip: "Add to setlist"
            onClicked: row.addClicked()
        }
    }
}
