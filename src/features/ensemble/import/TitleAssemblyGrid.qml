// The title root: the drop zone, the progress line, the tray of files that
// belong to no part yet, one card per part and the save bar. Everything it
// changes goes through its TitleAssemblyGridState; the flights of placed
// files from the tray to their cards are drawn here.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Item {
    id: root
    objectName: "titleAssemblyGrid"
    required property TitleAssemblyGridState gridState
    // The page pushes the preview of a staged file.
    signal previewRequested(string fileId, string partName)
    readonly property alias ghost: dragGhost

    function openTacetDialog(partId) {
        const args = root.gridState.tacetDialogFor(partId)
        if (!args.name)
            return
        const dialog = tacetDialog.createObject(root, { partName: args.name, isTacet: args.isTacet, note: args.note })
        dialog.confirmed.connect(note => root.gridState.markTacet(partId, note))
        dialog.cleared.connect(() => root.gridState.clearTacet(partId))
        dialog.open()
    }

    // In-app drags: one ghost chip follows the pointer and carries the file.
    function beginDrag(fileId, fromPartId, name, scenePos) {
        dragGhost.fileId = fileId
        dragGhost.fromPartId = fromPartId
        dragGhost.label = name
        moveDrag(scenePos)
        dragGhost.visible = true
        dragGhost.Drag.active = true
    }
    function moveDrag(scenePos) {
        const p = root.mapFromItem(null, scenePos.x, scenePos.y)
        dragGhost.x = p.x - dragGhost.width / 2
        dragGhost.y = p.y - dragGhost.height / 2
    }
    function endDrag() {
        if (!dragGhost.Drag.active)
            return
        dragGhost.Drag.drop()
        dragGhost.Drag.active = false
        dragGhost.visible = false
        dragGhost.fileId = ""
        dragGhost.fromPartId = ""
    }

    function _itemFor(repeater, key, value) {
        for (let i = 0; i < repeater.count; ++i) {
            const item = repeater.itemAt(i)
            if (item && item[key] === value)
                return item
        }
        return null
    }

    Connections {
        target: root.gridState
        function onFlightRequested(fileId, partId, label) {
            const chip = root._itemFor(trayRepeater, "fileId", fileId)
            const card = root._itemFor(cardRepeater, "partId", partId)
            if (!chip || !card || !card.visible || chip.width <= 0) {
                root.gridState.flightFinished(fileId)
                return
            }
            const start = chip.mapToItem(root, 0, 0)
            const centre = card.mapToItem(root, card.width / 2, card.height / 2)
            flight.createObject(root, {
                fileId: fileId, label: label,
                startX: start.x, startY: start.y,
                endX: centre.x - chip.width / 2, endY: centre.y - chip.height / 2
            })
        }
        function onTacetDialogRequested(partId) { root.openTacetDialog(partId) }
        function onPreviewRequested(fileId, partName) { root.previewRequested(fileId, partName) }
    }

    Component { id: tacetDialog; TacetDialog {} }

    Component {
        id: flight
        DragChip {
            id: flyer
            objectName: "flyingChip"
            property string fileId
            property real startX
            property real startY
            property real endX
            property real endY
            property real progress: 0
            z: 100
            x: startX + (endX - startX) * progress
            y: startY + (endY - startY) * progress
            NumberAnimation on progress {
                from: 0; to: 1; duration: 340; easing.type: Easing.InOutCubic
                running: true
                onFinished: {
                    root.gridState.flightFinished(flyer.fileId)
                    flyer.destroy()
                }
            }
        }
    }

    DragChip {
        id: dragGhost
        objectName: "dragGhost"
        property string fileId
        property string fromPartId
        visible: false
        z: 101
        Drag.hotSpot.x: width / 2
        Drag.hotSpot.y: height / 2
        Drag.keys: ["tambrel-import-file"]
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The drop zone.
        DottedZone {
            id: zone
            objectName: "dropZone"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 12
            Layout.preferredHeight: 72
            hovering: root.gridState.dropHovering
            Row {
                anchors.centerIn: parent
                spacing: 6
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "upload_file"
                    size: 24
                    color: Theme.primary
                }
                Label {
                    objectName: "dropZoneText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.gridState.dropHovering ? "Drop to add" : "Drop files here, or tap to browse"
                    font.pixelSize: 14
                    color: Theme.onSurface
                }
                BusyIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.gridState.importing
                    running: visible
                    width: 20
                    height: 20
                    padding: 0
                }
            }
            TapHandler { onTapped: root.gridState.pick() }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            // A Tab stop: Enter or Space opens the picker, as a tap does.
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: "Add part files"
            Keys.onPressed: event => {
                if (event.modifiers & ~Qt.KeypadModifier)
                    return
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                    event.accepted = true
                    if (!event.isAutoRepeat)
                        root.gridState.pick()
                }
            }
            FocusRing {
                objectName: "focusRing"
                radius: 14
                shown: zone.activeFocus
            }
            DropArea {
                objectName: "dropZoneArea"
                anchors.fill: parent
                onEntered: drag => {
                    if (drag.hasUrls && root.gridState.acceptsUrls(drag.urls)) {
                        drag.accept(Qt.CopyAction)
                        root.gridState.dropHovering = true
                    } else {
                        drag.accepted = false
                    }
                }
                onExited: root.gridState.dropHovering = false
                onDropped: drop => {
                    if (!drop.hasUrls)
                        return
                    root.gridState.dropFiles(drop.urls)
                    drop.accept(Qt.CopyAction)
                }
            }
        }

        Item { Layout.preferredHeight: 8 }

        // The progress line.
        ColumnLayout {
            visible: root.gridState.partCount > 0
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 12
            spacing: 2
            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "progressLine"
                    Layout.fillWidth: true
                    text: root.gridState.progressText
                    font.pixelSize: 14
                    color: Theme.onSurface
                    elide: Text.ElideRight
                }
                Button {
                    id: missingChip
                    objectName: "missingOnlyChip"
                    visible: root.gridState.partCount > 10
                    checkable: true
                    checked: root.gridState.missingOnly
                    onToggled: root.gridState.missingOnly = checked
                    flat: true
                    implicitHeight: 32
                    leftPadding: 8
                    rightPadding: 12
                    topPadding: 0
                    bottomPadding: 0
                    background: Rectangle {
                        radius: 8
                        color: missingChip.checked ? Theme.secondaryContainer : "transparent"
                        border.width: missingChip.checked ? 0 : 1
                        border.color: Theme.outline
                    }
                    contentItem: Row {
                        spacing: 6
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: missingChip.checked ? "check" : "filter_list"
                            size: 18
                            color: missingChip.checked ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Missing only"
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: missingChip.checked ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
                        }
                    }
                }
            }
            Label {
                objectName: "missingLine"
                visible: text !== ""
                Layout.fillWidth: true
                text: root.gridState.missingText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        Flickable {
            id: scroller
            objectName: "gridScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 8
            clip: true
            contentWidth: width
            contentHeight: body.implicitHeight + 24
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.AutoFlickIfNeeded
            // Drags of cards and chips, not the list, take a press that moves.
            interactive: !dragGhost.Drag.active
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: body
                x: 12
                y: 4
                width: scroller.width - 24
                spacing: 8

                Label {
                    objectName: "trayHeader"
                    visible: root.gridState.trayCount > 0
                    text: "Unassigned (" + root.gridState.trayCount + ")"
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: Theme.onSurface
                }
                Label {
                    visible: root.gridState.trayCount > 0
                    Layout.fillWidth: true
                    text: "Tap a file, then tap the part it belongs to."
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                    wrapMode: Text.WordWrap
                }
                Rectangle {
                    id: trayArea
                    objectName: "tray"
                    visible: root.gridState.trayCount > 0
                    Layout.fillWidth: true
                    implicitHeight: Math.max(48, trayFlow.implicitHeight + 16)
                    radius: 12
                    readonly property bool cardOver: trayDrop.containsDrag && dragGhost.fromPartId !== ""
                    color: cardOver ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.06)
                                    : "transparent"
                    border.width: 1
                    border.color: Theme.outlineVariant

                    Flow {
                        id: trayFlow
                        x: 8
                        y: 8
                        width: parent.width - 16
                        spacing: 8
                        Repeater {
                            id: trayRepeater
                            model: root.gridState.tray
                            delegate: TrayChip {
                                editor: root
                            }
                        }
                    }
                    DropArea {
                        id: trayDrop
                        anchors.fill: parent
                        onEntered: drag => {
                            if (drag.source === dragGhost && dragGhost.fromPartId !== "")
                                drag.accept(Qt.MoveAction)
                            else
                                drag.accepted = false
                        }
                        onDropped: drop => {
                            if (drop.source === dragGhost && dragGhost.fromPartId !== "") {
                                root.gridState.dropOnTray(dragGhost.fromPartId)
                                drop.accept(Qt.MoveAction)
                            }
                        }
                    }
                }

                Flow {
                    id: cardsFlow
                    objectName: "partCards"
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        id: cardRepeater
                        model: root.gridState.cards
                        delegate: PartCard {
                            editor: root
                        }
                    }
                }
            }
        }

        // The save bar.
        Rectangle {
            objectName: "saveBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            color: Theme.surfaceContainer
            Rectangle {
                anchors.top: parent.top
                width: parent.width
                height: 1
                color: Theme.outlineVariant
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 12
                Label {
                    objectName: "saveText"
                    Layout.fillWidth: true
                    text: root.gridState.saveText
                    font.pixelSize: 14
                    color: Theme.onSurface
                    elide: Text.ElideRight
                }
                KitButton {
                    id: saveButton
                    objectName: "saveButton"
                    text: "Save"
                    iconName: root.gridState.saving ? "" : "save"
                    enabled: root.gridState.canSave
                    onClicked: root.gridState.save()
                    // While saving, a ring of done / total stands where the icon was.
                    leftPadding: root.gridState.saving ? 42 : 16
                    ProgressRing {
                        objectName: "saveProgress"
                        visible: root.gridState.saving
                        anchors.verticalCenter: parent.verticalCenter
                        x: 16
                        width: 16
                        height: 16
                        colour: Theme.onSurfaceVariant
                        value: root.gridState.saveTotal > 0 ? root.gridState.saveDone / root.gridState.saveTotal : 0
                    }
                }
            }
        }
    }
}
