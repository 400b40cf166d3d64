// One part of the title in the editor: its name, its file (staged, on the
// server, or a tacet mark), a pill for what a save would change, and the
// card's one action. Takes files dragged from the tray, from other cards and
// from the desktop; a card with a staged file can itself be dragged.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tambrel

Item {
    id: card
    required property string partId
    required property string name
    required property string fileText
    required property string fullName
    required property bool muted
    required property bool struck
    required property string pill
    required property bool pillError
    required property string action
    required property string actionTooltip
    required property string actionIcon
    required property bool holds
    required property bool missing
    required property string stagedFileId
    required property string stagedName
    // The grid (its state and its drag ghost).
    property Item editor
    readonly property TitleAssemblyGridState gridState: editor ? editor.gridState : null

    objectName: "partCard:" + partId
    width: 200
    height: 84
    visible: !gridState || !gridState.missingOnly || missing

    readonly property bool _inAppOver: drop.containsDrag && editor && drop.drag.source === editor.ghost
    readonly property bool target: _inAppOver || (gridState && gridState.dragOverPartId === partId)
                                   || (gridState && gridState.selectedTrayFileId !== "")
    readonly property bool dragging: dragHandler.active

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 12
        opacity: card.dragging ? 0.4 : 1
        color: card.holds ? Theme.surfaceContainerHigh : Theme.surfaceContainerLowest
        border.width: card.target ? 2 : 1
        border.color: card.target ? Theme.primary : card.holds ? Theme.outlineVariant : Theme.outline

        TapHandler {
            objectName: "cardTap"
            onTapped: if (card.gridState) card.gridState.cardTapped(card.partId)
        }
        HoverHandler { id: hover }

        Label {
            id: title
            objectName: "partCardName"
            anchors.left: parent.left
            anchors.right: actionBox.left
            anchors.top: parent.top
            anchors.leftMargin: 12
            anchors.topMargin: 10
            text: card.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 14
            font.weight: Font.Medium
            color: Theme.onSurface
        }

        Item {
            id: actionBox
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.rightMargin: 4
            anchors.topMargin: 4
            width: 32
            height: 32

            KitIconButton {
                objectName: "cardAction:" + card.partId
                anchors.centerIn: parent
                width: 32
                height: 32
                iconSize: 20
                visible: card.action === "unassign" || card.action === "undoTacet" || card.action === "undoRemove"
                iconName: card.actionIcon
                tooltip: card.actionTooltip
                onClicked: {
                    if (card.action === "unassign")
                        card.gridState.unassign(card.partId)
                    else if (card.action === "undoTacet")
                        card.gridState.undoTacet(card.partId)
                    else
                        card.gridState.undoRemoveExisting(card.partId)
                }
            }
            RowActionsMenu {
                objectName: "cardMenu:" + card.partId
                anchors.centerIn: parent
                width: 32
                height: 32
                iconSize: 20
                visible: card.action === "partMenu" || card.action === "tacetMenu" || card.action === "fileMenu"
                tooltip: card.actionTooltip
                actions: [
                    RowAction {
                        label: "Choose file…"; icon: "upload_file"; shown: card.action === "partMenu"
                        onSelected: card.gridState.pickForPart(card.partId)
                    },
                    RowAction {
                        label: "Mark tacet…"; icon: "music_off"; shown: card.action === "partMenu"
                        onSelected: card.editor.openTacetDialog(card.partId)
                    },
                    RowAction {
                        label: "Edit note…"; icon: "edit_note"; shown: card.action === "tacetMenu"
                        onSelected: card.editor.openTacetDialog(card.partId)
                    },
                    RowAction {
                        label: "Clear tacet"; icon: "backspace"; shown: card.action === "tacetMenu"
                        onSelected: card.gridState.clearTacet(card.partId)
                    },
                    RowAction {
                        label: "Replace file…"; icon: "swap_horiz"; shown: card.action === "fileMenu"
                        onSelected: card.gridState.pickForPart(card.partId)
                    },
                    RowAction {
                        label: "View"; icon: "visibility"; shown: card.action === "fileMenu"
                        onSelected: card.gridState.viewExisting(card.partId)
                    },
                    RowAction {
                        label: "Remove file"; icon: "delete"; shown: card.action === "fileMenu"; destructive: true
                        onSelected: card.gridState.markRemoveExisting(card.partId)
                    }
                ]
            }
        }

        Label {
            id: fileLine
            objectName: "partCardFile"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: title.bottom
            anchors.leftMargin: 12
            anchors.rightMargin: pillItem.visible ? pillItem.width + 12 : 12
            anchors.topMargin: 4
            text: card.fileText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 12
            font.strikeout: card.struck
            color: card.muted ? Theme.onSurfaceVariant : Theme.onSurface
            ToolTip.visible: card.fullName !== "" && hover.hovered && !card.dragging
            ToolTip.delay: 400
            ToolTip.text: card.fullName
        }

        Rectangle {
            id: pillItem
            objectName: "partCardPill"
            property string text: card.pill
            visible: card.pill !== ""
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 6
            width: pillLabel.implicitWidth + 14
            height: pillLabel.implicitHeight + 4
            radius: height / 2
            color: card.pillError ? Theme.errorContainer : Theme.primaryContainer
            Text {
                id: pillLabel
                anchors.centerIn: parent
                text: card.pill
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: card.pillError ? Theme.onErrorContainer : Theme.onPrimaryContainer
            }
        }
    }

    DragHandler {
        id: dragHandler
        enabled: card.stagedFileId !== ""
        target: null
        // A file dragged over the scrolling list is the user's aim, not a scroll.
        grabPermissions: PointerHandler.CanTakeOverFromItems | PointerHandler.CanTakeOverFromHandlersOfDifferentType
        onActiveChanged: {
            if (active)
                card.editor.beginDrag(card.stagedFileId, card.partId, card.stagedName, centroid.scenePosition)
            else
                card.editor.endDrag()
        }
        onCentroidChanged: if (active) card.editor.moveDrag(centroid.scenePosition)
    }

    DropArea {
        id: drop
        anchors.fill: parent
        onEntered: drag => {
            if (card.editor && drag.source === card.editor.ghost) {
                drag.accept(Qt.MoveAction)
            } else if (drag.hasUrls && card.gridState.acceptsUrls(drag.urls)) {
                drag.accept(Qt.CopyAction)
                card.gridState.dragOverPartId = card.partId
            } else {
                drag.accepted = false
            }
        }
        onExited: if (card.gridState && card.gridState.dragOverPartId === card.partId) card.gridState.dragOverPartId = ""
        onDropped: drop => {
            if (card.editor && drop.source === card.editor.ghost) {
                card.gridState.dropOnCard(card.partId, card.editor.ghost.fileId, card.editor.ghost.fromPartId)
                drop.accept(Qt.MoveAction)
            } else if (drop.hasUrls) {
                card.gridState.dropFilesOnCard(card.partId, drop.urls)
                drop.accept(Qt.CopyAction)
            }
        }
    }
}
