// The chart being dragged from an editor's source pane towards its setlist
// pane (the library's editor and the ensemble's): a chip that follows the
// pointer where the row was grabbed, above both panes, and adds the chart
// when it is let go over `target`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

Rectangle {
    id: chip
    objectName: "editorDragChip"
    // Where a drop adds the chart.
    property Item target: null
    property bool active: false
    property var chartId: null
    property string name: ""
    property point scenePos
    property point grab
    readonly property bool overTarget: active && target !== null
                                       && target.contains(target.mapFromItem(null, scenePos.x, scenePos.y))

    signal dropped(var chartId)

    function start(chartId, name, scenePos, grab) {
        chip.chartId = chartId
        chip.name = name
        chip.grab = grab
        chip.scenePos = scenePos
        chip.active = true
    }
    function move(scenePos) {
        if (active)
            chip.scenePos = scenePos
    }
    function end(released) {
        if (!active)
            return
        const over = overTarget
        active = false
        if (released && over)
            chip.dropped(chartId)
    }

    z: 100
    visible: active
    readonly property point local: parent ? parent.mapFromItem(null, scenePos.x, scenePos.y) : Qt.point(0, 0)
    x: local.x - grab.x
    y: local.y - grab.y
    width: Math.min(chipRow.implicitWidth + 28, 360)
    height: 40
    radius: 8
    color: Theme.secondaryContainer
    border.width: 1
    border.color: Theme.outline
    RowLayout {
        id: chipRow
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 16
        spacing: 8
        Icon { name: "library_music"; size: 18; color: Theme.onSecondaryContainer }
        Label {
            Layout.fillWidth: true
            text: chip.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 14
            color: Theme.onSecondaryContainer
        }
    }
}
