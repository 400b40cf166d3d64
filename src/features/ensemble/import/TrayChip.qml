// One file of the tray: tap to select it for tap-to-place, or drag it onto a
// card; its cross takes it out of the editor.
import QtQuick
import QtQuick.Controls
import Tambrel

Rectangle {
    id: chip
    required property string fileId
    required property string name
    property Item editor
    readonly property TitleAssemblyGridState gridState: editor ? editor.gridState : null
    readonly property bool selected: gridState && gridState.selectedTrayFileId === fileId
    readonly property bool flying: gridState && gridState.flyingFileId === fileId

    objectName: "trayChip:" + fileId
    width: label.implicitWidth + 12 + removeButton.width + 4
    height: 32
    radius: 8
    // A flying file's chip keeps its place but is not there for the user.
    opacity: flying ? 0 : dragHandler.active ? 0.4 : 1
    enabled: !flying
    color: selected ? Theme.primaryContainer : Theme.surfaceContainerHigh
    border.width: selected ? 2 : 1
    border.color: selected ? Theme.primary : Theme.outlineVariant

    Text {
        id: label
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        text: chip.name
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: chip.selected ? Theme.onPrimaryContainer : Theme.onSurface
    }
    TapHandler {
        onTapped: chip.gridState.toggleTraySelection(chip.fileId)
    }
    ToolButton {
        id: removeButton
        objectName: "trayChipRemove:" + chip.fileId
        anchors.right: parent.right
        anchors.rightMargin: 2
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        height: 28
        padding: 0
        hoverEnabled: true
        enabled: chip.gridState !== null && !chip.gridState.placing
        Accessible.name: "Remove " + chip.name
        ToolTip.visible: hovered
        ToolTip.text: "Remove from the tray"
        ToolTip.delay: 600
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                name: "close"
                size: 16
                color: chip.selected ? Theme.onPrimaryContainer : Theme.onSurfaceVariant
            }
        }
        background: Rectangle {
            radius: 14
            color: Theme.onSurface
            opacity: removeButton.down ? 0.12 : removeButton.hovered ? 0.08 : 0
        }
        onClicked: chip.gridState.removeFromTray(chip.fileId)
    }
    DragHandler {
        id: dragHandler
        target: null
        // A file dragged over the scrolling list is the user's aim, not a scroll.
        grabPermissions: PointerHandler.CanTakeOverFromItems | PointerHandler.CanTakeOverFromHandlersOfDifferentType
        onActiveChanged: {
            if (active)
                chip.editor.beginDrag(chip.fileId, "", chip.name, centroid.scenePosition)
            else
                chip.editor.endDrag()
        }
        onCentroidChanged: if (active) chip.editor.moveDrag(centroid.scenePosition)
    }
}
