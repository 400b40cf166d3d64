// One chart of the editor's source pane: its name and an add button. A long
// press of 500 milliseconds (mouse or touch) starts dragging it.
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
        pressAndHoldInterval: 500
        property bool dragging: false
        onPressAndHold: mouse => {
            dragging = true
            // From here on the list must not take the gesture as a flick.
            preventStealing = true
            row.dragStart(area.mapToItem(null, mouse.x, mouse.y), Qt.point(mouse.x, mouse.y))
        }
        onPositionChanged: mouse => {
            if (dragging)
                row.dragMove(area.mapToItem(null, mouse.x, mouse.y))
        }
        onReleased: finish(true)
        onCanceled: finish(false)
        function finish(dropped) {
            if (!dragging)
                return
            dragging = false
            preventStealing = false
            row.dragEnd(dropped)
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
