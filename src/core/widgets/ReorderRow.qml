// A row of a ReorderList: it follows the pointer while it is dragged and
// steps aside, animated, while another row is dragged across it.
import QtQuick
import Tambrel

Rectangle {
    id: row
    // The row's index in its list (delegates bind their `index` here).
    property int rowIndex: -1
    readonly property ListView list: ListView.view
    readonly property bool dragged: list !== null && list.dragFrom === rowIndex
    readonly property real step: height + (list ? list.spacing : 0)
    readonly property real shift: !list || list.dragFrom < 0 || dragged ? 0
                                : (list.dragFrom < rowIndex && rowIndex < list.gap) ? -step
                                : (list.gap <= rowIndex && rowIndex < list.dragFrom) ? step : 0

    width: !list ? 0 : list.rowWidth !== undefined ? list.rowWidth : list.width
    z: dragged ? 10 : 0

    transform: Translate {
        y: row.dragged ? row.list.pointerY - row.list.grabY - row.y : row.shift
        Behavior on y {
            enabled: row.list !== null && row.list.animateShifts && !row.dragged
            NumberAnimation { duration: Theme.animations ? 120 : 0; easing.type: Easing.OutCubic }
        }
    }
}
