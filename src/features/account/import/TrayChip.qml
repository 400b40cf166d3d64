// One file of the tray: tap to select it for tap-to-place, or drag it onto a card.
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
    width: label.implicitWidth + 24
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
        anchors.centerIn: parent
        text: chip.name
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: chip.selected ? Theme.onPrimaryContainer : Theme.onSurface
    }
    TapHandler {
        onTapped: chip.gridState.toggleTraySelection(chip.fileId)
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
