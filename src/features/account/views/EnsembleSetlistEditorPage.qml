// The "/ensembles/:id/setlists/:setlistId" page: a source of charts (all the
// ensemble's charts, or another setlist) beside the setlist's running order.
// A chart goes in by its "+" button or by dragging its row across (after a
// long press); an entry leaves by its remove button and moves by its handle.
// There is no save button: the view model sends every change at once.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AppScaffold {
    id: page
    objectName: "ensembleSetlistEditorPage"
    property string ensembleId
    property string setlistId
    readonly property alias viewModel: vm
    readonly property bool allCharts: vm.sourceSetlistId === ""
    readonly property bool editable: !vm.loading && !vm.hasError

    title: "Edit: " + vm.setlistName
    isSubPage: true

    EnsembleSetlistEditorViewModel {
        id: vm
        objectName: "ensembleSetlistEditorViewModel"
        ensembleId: page.ensembleId
        setlistId: page.setlistId
        Component.onCompleted: start()
    }

    // A source row being dragged towards the setlist: the chip follows the
    // pointer where the row was grabbed.
    QtObject {
        id: chipDrag
        objectName: "editorChipDrag"
        property bool active: false
        property string titleId
        property string name
        property point scenePos
        property point grab
    }
    function _dragStart(titleId, name, scenePos, grab) {
        chipDrag.titleId = titleId
        chipDrag.name = name
        chipDrag.grab = grab
        chipDrag.scenePos = scenePos
        chipDrag.active = true
    }
    function _dragEnd(dropped) {
        if (!chipDrag.active)
            return
        const over = setlistPane.dropHover
        chipDrag.active = false
        if (dropped && over)
            vm.addTitle(chipDrag.titleId)
    }

    QtObject {
        id: searchText
        objectName: "editorSearchText"
        property string text: ""
    }

    BusyIndicator {
        objectName: "editorLoading"
        anchors.centerIn: parent
        visible: vm.loading
        running: visible
    }

    ErrorState {
        objectName: "editorError"
        anchors.fill: parent
        visible: !vm.loading && vm.hasError
        title: "Couldn't load this setlist"
        error: vm.hasError ? vm.error : null
        onRetry: vm.retry()
    }

    RowLayout {
        objectName: "editorPanes"
        anchors.fill: parent
        visible: page.editable
        spacing: 0

        // The source.
        Item {
            id: sourcePane
            objectName: "editorSourcePane"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            property bool dragging: false

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 12

                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 56
                    spacing: 12
                    Icon {
                        name: page.allCharts ? "library_music" : "playlist_play"
                        color: Theme.primary
                    }
                    ComboBox {
                        id: sourceBox
                        objectName: "editorSourceBox"
                        visible: vm.hasOtherSetlists
                        Layout.fillWidth: true
                        model: vm.sourceOptions
                        textRole: "label"
                        valueRole: "value"
                        Material.background: "transparent"
                        Material.foreground: Theme.onSurface
                        Material.accent: Theme.primary
                        currentIndex: {
                            const options = vm.sourceOptions
                            for (let i = 0; i < options.length; ++i)
                                if (options[i].value === vm.sourceSetlistId)
                                    return i
                            return 0
                        }
                        onActivated: index => vm.selectSource(model[index].value)
                        background: Rectangle {
                            implicitHeight: 48
                            radius: 4
                            color: "transparent"
                            border.width: sourceBox.activeFocus ? 2 : 1
                            border.color: sourceBox.activeFocus ? Theme.primary : Theme.outline
                        }
                    }
                    Label {
                        objectName: "editorSourceTitle"
                        visible: !sourceBox.visible
                        Layout.fillWidth: true
                        text: "All charts"
                        font.pixelSize: 16
                        font.weight: Font.Medium
                        color: Theme.onSurface
                    }
                }

                SearchField {
                    objectName: "editorSearch"
                    Layout.fillWidth: true
                    visible: vm.sourceHasCharts && !vm.sourceLoading
                    hint: page.allCharts ? "Search charts" : "Search setlist"
                    controller: searchText
                    onChanged: text => vm.setQuery(text)
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: Theme.outlineVariant
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    BusyIndicator {
                        objectName: "editorSourceLoading"
                        anchors.centerIn: parent
                        visible: vm.sourceLoading
                        running: visible
                    }
                    Label {
                        objectName: "editorSourceEmpty"
                        anchors.centerIn: parent
                        width: Math.min(parent.width - 32, 420)
                        visible: !vm.sourceLoading && !vm.sourceHasCharts
                        text: page.allCharts ? "No charts yet. Add charts to the ensemble first, then drag them here to build the setlist."
                                             : "That setlist is empty."
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: 14
                        color: Theme.onSurfaceVariant
                    }
                    NoResultsState {
                        objectName: "editorSourceNoResults"
                        anchors.fill: parent
                        visible: !vm.sourceLoading && vm.sourceHasCharts && vm.source.count === 0
                        onClear: {
                            searchText.text = ""
                            vm.setQuery("")
                        }
                    }
                    ListView {
                        id: sourceList
                        objectName: "editorSourceList"
                        anchors.fill: parent
                        visible: !vm.sourceLoading && vm.source.count > 0
                        clip: true
                        spacing: 8
                        interactive: !sourcePane.dragging
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar {}
                        model: vm.source
                        delegate: SetlistSourceRow {
                            required property string titleId
                            required property string name
                            chartId: titleId
                            title: name
                            width: ListView.view ? ListView.view.width : 0
                            onAddClicked: vm.addTitle(titleId)
                            onDragStart: (scenePos, grab) => {
                                sourcePane.dragging = true
                                page._dragStart(titleId, name, scenePos, grab)
                            }
                            onDragMove: scenePos => { if (chipDrag.active) chipDrag.scenePos = scenePos }
                            onDragEnd: dropped => {
                                sourcePane.dragging = false
                                page._dragEnd(dropped)
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: Theme.outlineVariant
        }

        // The setlist.
        Item {
            id: setlistPane
            objectName: "editorSetlistPane"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            readonly property bool dropHover: chipDrag.active
                                              && setlistPane.contains(setlistPane.mapFromItem(null, chipDrag.scenePos.x, chipDrag.scenePos.y))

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
                        Layout.fillWidth: true
                        text: "Setlist"
                        font.pixelSize: 16
                        font.weight: Font.Medium
                        color: Theme.onSurface
                    }
                    // The order is still going out to the server.
                    BusyIndicator {
                        objectName: "editorSaving"
                        visible: vm.writing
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
                        visible: vm.entries.count === 0
                        text: "This setlist is empty. Drag charts across, or use the + button next to one."
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: 14
                        color: Theme.onSurfaceVariant
                    }

                    ReorderList {
                        id: entryList
                        objectName: "editorEntryList"
                        anchors.fill: parent
                        visible: vm.entries.count > 0
                        clip: true
                        spacing: 8
                        model: vm.entries
                        onMoveRequested: (from, to) => vm.reorder(from, to)

                        delegate: ReorderRow {
                            id: entry
                            required property int index
                            required property string titleId
                            required property string name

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
                                    text: entry.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.pixelSize: 15
                                    color: Theme.onSurface
                                }
                                KitIconButton {
                                    objectName: "editorRemoveButton"
                                    iconName: "delete"
                                    tooltip: "Remove from setlist"
                                    onClicked: vm.removeAt(entry.index)
                                }
                            }
                        }
                    }
                }

                Label {
                    objectName: "editorDropHint"
                    Layout.alignment: Qt.AlignHCenter
                    visible: setlistPane.dropHover
                    text: "Drop here to add"
                    font.pixelSize: 14
                    color: Theme.onSurfaceVariant
                }
            }

            // While a chart hovers, the pane says it takes it.
            Rectangle {
                anchors.fill: parent
                anchors.margins: 4
                visible: setlistPane.dropHover
                radius: 12
                color: "transparent"
                border.width: 2
                border.color: Theme.primary
            }
        }
    }

    // The dragged chart, above both panes.
    Rectangle {
        id: chip
        objectName: "editorDragChip"
        parent: page.contentItem
        z: 100
        visible: chipDrag.active
        readonly property point local: parent ? parent.mapFromItem(null, chipDrag.scenePos.x, chipDrag.scenePos.y)
                                              : Qt.point(0, 0)
        x: local.x - chipDrag.grab.x
        y: local.y - chipDrag.grab.y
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
                text: chipDrag.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 14
                color: Theme.onSecondaryContainer
            }
        }
    }
}
