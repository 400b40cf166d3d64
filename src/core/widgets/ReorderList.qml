// A list whose rows are moved by dragging their ReorderHandle (mouse or
// touch). While a row is dragged it follows the pointer and the rows between
// make room; the model is asked to change only once, on release, through
// moveRequested with the row's old and final index (nothing for a drop where
// the drag began). Delegates are ReorderRow items.
import QtQuick
import QtQuick.Controls

ListView {
    id: list
    signal moveRequested(int from, int to)

    interactive: dragFrom < 0
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { id: bar }
    // While the list can scroll, its rows stay clear of the scroll bar, which
    // would otherwise cover the buttons at their end.
    readonly property real rowWidth: bar.size < 1 ? width - bar.width : width

    // The row being dragged (-1: none), the gap it would drop into (0 =
    // before the first row, count = after the last), where the pointer is in
    // content coordinates, and where the row was grabbed.
    property int dragFrom: -1
    property int gap: -1
    property real pointerY: 0
    property real grabY: 0
    property bool animateShifts: false

    function contentYOf(sceneY) {
        return mapFromItem(null, 0, sceneY).y + contentY
    }
    function gapAt(y) {
        for (let i = 0; i < count; ++i) {
            const row = itemAtIndex(i)
            if (row && y < row.y + row.height / 2)
                return i
        }
        return count
    }
    function reorderStart(index, sceneY) {
        const row = itemAtIndex(index)
        if (!row)
            return
        pointerY = contentYOf(sceneY)
        grabY = pointerY - row.y
        gap = index
        dragFrom = index
        animateShifts = true
    }
    function reorderMove(sceneY) {
        if (dragFrom < 0)
            return
        // Near an edge the list scrolls along.
        const local = mapFromItem(null, 0, sceneY).y
        if (local < 24 && contentY > originY)
            contentY = Math.max(originY, contentY - 12)
        else if (local > height - 24 && contentY < contentHeight - height + originY)
            contentY = Math.min(contentHeight - height + originY, contentY + 12)
        pointerY = contentYOf(sceneY)
        const row = itemAtIndex(dragFrom)
        // The dragged row's centre decides the gap, not the pointer.
        gap = gapAt(pointerY - grabY + (row ? row.height / 2 : 0))
    }
    function reorderEnd() {
        if (dragFrom < 0)
            return
        const from = dragFrom
        const to = gap > from ? gap - 1 : gap
        animateShifts = false
        dragFrom = -1
        gap = -1
        if (to !== from && to >= 0)
            list.moveRequested(from, to)
    }
}
