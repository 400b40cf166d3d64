// The editor's setlist pane: the running order, each entry moved by dragging
// its handle (mouse or touch). While an entry is dragged it follows the
// pointer and the rows between make room; the model changes only once, on
// release, with the entry's final index. It also takes source rows dropped
// on it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

Item {
    id: pane
    objectName: "editorSetlistPane"
    property SetlistEntriesModel entries
    // A dragged source row is over the pane.
    property bool dropHover: false

    signal reorderRequested(int from, int to)
    signal removeRequested(var itemId)

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            spacing: 12
            Icon { name: "queue_music"; color: Theme.primary }
            Label {
                objectName: "editorSetlistTitle"
                Layout.fillWidth: true
                text: "Setlist"
                font.pixelSize: 16
                font.weight: Font.Medium
                color: Theme.onSurface
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.outlineVariant
        }

        ListView {
            id: list
            objectName: "editorEntryList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: pane.entries
            interactive: dragFrom < 0
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            // The entry being dragged (-1: none), the gap it would drop into
            // (0 = before the first row, count = after the last), where the
            // pointer is in content coordinates, and where the row was grabbed.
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
                    pane.reorderRequested(from, to)
            }

            delegate: Rectangle {
                id: entry
                required property int index
                required property var itemId
                required property string fileName
                readonly property bool dragged: list.dragFrom === index
                readonly property real step: height + list.spacing
                readonly property real shift: list.dragFrom < 0 || dragged ? 0
                                            : (list.dragFrom < index && index < list.gap) ? -step
                                            : (list.gap <= index && index < list.dragFrom) ? step : 0

                objectName: "editorEntry_" + index
                width: ListView.view ? ListView.view.width : 0
                implicitHeight: 56
                radius: 12
                z: dragged ? 10 : 0
                color: dragged ? Theme.surfaceContainerHighest : Theme.surfaceContainerLow
                border.width: 1
                border.color: dragged ? Theme.primary : Theme.outlineVariant

                transform: Translate {
                    y: entry.dragged ? list.pointerY - list.grabY - entry.y : entry.shift
                    Behavior on y {
                        enabled: list.animateShifts && !entry.dragged
                        NumberAnimation { duration: 120; easing.type: Easing.OutCubic }
                    }
                }

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 4
                    anchors.rightMargin: 4
                    spacing: 8
                    ReorderHandle {
                        objectName: "reorderHandle"
                        index: entry.index
                    }
                    Label {
                        objectName: "editorEntryTitle"
                        Layout.fillWidth: true
                        text: entry.fileName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 15
                        color: Theme.onSurface
                    }
                    KitIconButton {
                        objectName: "editorRemoveButton"
                        iconName: "delete_outline"
                        tooltip: "Remove"
                        onClicked: pane.removeRequested(entry.itemId)
                    }
                }
            }

            footer: Item {
                width: ListView.view ? ListView.view.width : 0
                height: pane.dropHover ? 48 : 0
                Label {
                    objectName: "editorDropHint"
                    anchors.centerIn: parent
                    visible: pane.dropHover
                    text: "Drop here to add"
                    font.pixelSize: 14
                    color: Theme.onSurfaceVariant
                }
            }
        }
    }

    // While a chart hovers, the pane says it takes it.
    Rectangle {
        anchors.fill: parent
        anchors.margins: 4
        visible: pane.dropHover
        radius: 12
        color: "transparent"
        border.width: 2
        border.color: Theme.primary
    }
}
