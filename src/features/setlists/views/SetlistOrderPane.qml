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

        ReorderList {
            id: list
            objectName: "editorEntryList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: pane.entries
            onMoveRequested: (from, to) => pane.reorderRequested(from, to)

            delegate: ReorderRow {
                id: entry
                required property int index
                required property var itemId
                required property string fileName

                rowIndex: index
                objectName: "editorEntry_" + index
                implicitHeight: 56
                radius: 12
                color: dragged ? Theme.surfaceContainerHighest : Theme.surfaceContainerLow
                border.width: 1
                border.color: dragged ? Theme.primary : Theme.outlineVariant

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
