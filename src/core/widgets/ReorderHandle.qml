// The drag handle of a reorderable row. A press starts dragging at once, with
// no long-press delay. The handle drives the nearest enclosing item that offers
// reorderStart(index, sceneY), reorderMove(sceneY) and reorderEnd(), and also
// reports the same through its own signals.
import QtQuick
import Tambrel

Item {
    id: root
    property int index: -1
    signal reorderStarted(int index, real sceneY)
    signal reorderMoved(real sceneY)
    signal reorderFinished()

    readonly property bool dragging: area.pressed
    implicitWidth: 48
    implicitHeight: 48

    function _list() {
        for (let p = root.parent; p; p = p.parent) {
            if (typeof p.reorderStart === "function")
                return p
        }
        return null
    }

    Icon {
        anchors.centerIn: parent
        name: "drag_handle"
        color: Theme.onSurfaceVariant
    }

    MouseArea {
        id: area
        objectName: "reorderHandleArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
        preventStealing: true
        property var list: null
        onPressed: function(mouse) {
            const y = root.mapToItem(null, mouse.x, mouse.y).y
            list = root._list()
            if (list)
                list.reorderStart(root.index, y)
            root.reorderStarted(root.index, y)
        }
        onPositionChanged: function(mouse) {
            if (!pressed)
                return
            const y = root.mapToItem(null, mouse.x, mouse.y).y
            if (list)
                list.reorderMove(y)
            root.reorderMoved(y)
        }
        onReleased: finish()
        onCanceled: finish()
        function finish() {
            if (list)
                list.reorderEnd()
            list = null
            root.reorderFinished()
        }
    }
}
