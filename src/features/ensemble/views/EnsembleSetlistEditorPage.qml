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
    readonly property bool editable: vm.state === ScreenKind.Content

    title: "Edit: " + vm.setlistName
    isSubPage: true

    EnsembleSetlistEditorViewModel {
        id: vm
        objectName: "ensembleSetlistEditorViewModel"
        ensembleId: page.ensembleId
        setlistId: page.setlistId
        Component.onCompleted: start()
    }

    QtObject {
        id: searchText
        objectName: "editorSearchText"
        property string text: ""
    }

    BusyIndicator {
        objectName: "editorLoading"
        anchors.centerIn: parent
        visible: vm.state === ScreenKind.Loading
        running: visible
    }

    ErrorState {
        objectName: "editorError"
        anchors.fill: parent
        visible: vm.state === ScreenKind.Error
        title: "Couldn't load this setlist"
        errorMessage: vm.errorMessage
        errorKind: vm.errorKind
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

                SetlistSourcePicker {
                    iconName: page.allCharts ? "library_music" : "playlist_play"
                    choosable: vm.hasOtherSetlists
                    options: vm.sourceOptions
                    current: vm.sourceSetlistId
                    onlyTitle: "All charts"
                    onPicked: value => vm.selectSource(value)
                }

                SearchField {
                    id: search
                    objectName: "editorSearch"
                    // Down and Tab go to the first chart of the list, as the
                    // search has left it (a row about to go would take the
                    // focus with it).
                    function focusFirst() {
                        sourceList.forceLayout()
                        if (!sourceList.visible || sourceList.count === 0)
                            return false
                        sourceList.positionViewAtBeginning()
                        const first = sourceList.itemAtIndex(0)
                        if (!first)
                            return false
                        first.focusAdd()
                        return true
                    }
                    Keys.onDownPressed: focusFirst()
                    Keys.onTabPressed: event => { event.accepted = focusFirst() }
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
                            required property int index
                            chartId: titleId
                            title: name
                            rowIndex: index
                            searchField: search
                            width: ListView.view ? ListView.view.width : 0
                            onAddClicked: vm.addTitle(titleId)
                            onDragStart: (scenePos, grab) => {
                                sourcePane.dragging = true
                                chip.start(titleId, name, scenePos, grab)
                            }
                            onDragMove: scenePos => chip.move(scenePos)
                            onDragEnd: dropped => {
                                sourcePane.dragging = false
                                chip.end(dropped)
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

        SetlistOrderPane {
            id: setlistPane
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            entries: vm.entries
            titleRole: "name"
            saving: vm.writing
            emptyText: "This setlist is empty. Drag charts across, or use the + button next to one."
            removeIcon: "delete"
            removeTooltip: "Remove from setlist"
            dropHover: chip.overTarget
            onReorderRequested: (from, to) => vm.reorder(from, to)
            onRemoveRequested: index => vm.removeAt(index)
        }
    }

    // The dragged chart, above both panes.
    SetlistDragChip {
        id: chip
        parent: page.contentItem
        target: setlistPane
        onDropped: titleId => vm.addTitle(titleId)
    }
}
