// An editor's setlist pane, the library's and the ensemble's: the running
// order, each entry moved by dragging its handle (mouse or touch). While an
// entry is dragged it follows the pointer and the rows between make room; the
// model changes only once, on release, with the entry's final index. It also
// takes source rows dropped on it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

Item {
    id: pane
    objectName: "editorSetlistPane"
    property var entries
    // The role that holds an entry's title.
    property string titleRole: "fileName"
    // A dragged source row is over the pane.
    property bool dropHover: false
    // The order is still being written.
    property bool saving: false
    // Shown in place of an empty running order (none when empty).
    property string emptyText: ""
    property string removeIcon: "delete_outline"
    property string removeTooltip: "Remove"

    signal reorderRequested(int from, int to)
    // `entry` holds the row's roles.
    signal removeRequested(int index, var entry)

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
            BusyIndicator {
                objectName: "editorSaving"
                visible: pane.saving
                running: visible
                implicitWidth: 20
                implicitHeight: 20
                padding: 0
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.outlineVariant
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                objectName: "editorSetlistEmpty"
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 420)
                visible: pane.emptyText !== "" && pane.entries && pane.entries.count === 0
                text: pane.emptyText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 14
                color: Theme.onSurfaceVariant
            }

            ReorderList {
                id: list
                objectName: "editorEntryList"
                anchors.fill: parent
                clip: true
                spacing: 8
                model: pane.entries
                onMoveRequested: (from, to) => pane.reorderRequested(from, to)

                delegate: ReorderRow {
                    id: entry
                    // The row's roles, read through `model` (the title's role is the pane's to name).
                    readonly property var roles: model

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
                            index: entry.rowIndex
                        }
                        Label {
                            objectName: "editorEntryTitle"
                            Layout.fillWidth: true
                            text: entry.roles[pane.titleRole]
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 15
                            color: Theme.onSurface
                        }
                        KitIconButton {
                            objectName: "editorRemoveButton"
                            iconName: pane.removeIcon
                            tooltip: pane.removeTooltip
                            onClicked: pane.removeRequested(entry.rowIndex, entry.roles)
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
