// The drag handle of a reorderable row. A press starts dragging at once, with
// no long-press delay, and every move after it drags, however far the first
// one goes. The handle drives the nearest enclosing item that offers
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

    readonly property bool dragging: hand.active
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

    HoverHandler {
        cursorShape: hand.active ? Qt.ClosedHandCursor : Qt.OpenHandCursor
    }

    // The pointer itself, mouse or finger, seen as it is: a touch reaches the
    // handler as a touch, so no mouse event made up from it can be held back
    // by the list around the handle.
    PointHandler {
        id: hand
        acceptedButtons: Qt.LeftButton
        property var list: null
        onActiveChanged: {
            if (active) {
                const y = point.scenePosition.y
                list = root._list()
                if (list)
                    list.reorderStart(root.index, y)
                root.reorderStarted(root.index, y)
            } else {
                if (list)
                    list.reorderEnd()
                list = null
                root.reorderFinished()
            }
        }
        onPointChanged: {
            if (!active)
                return
            const y = point.scenePosition.y
            if (list)
                list.reorderMove(y)
            root.reorderMoved(y)
        }
    }
}
