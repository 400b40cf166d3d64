// The editor's source pane: the library's PDF charts, or the entries of
// another setlist when other setlists exist, with one search text for both.
// A row adds its chart with its button, or is dragged after a long press.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Item {
    id: pane
    objectName: "editorSourcePane"
    property SetlistEditorViewModel viewModel
    readonly property bool library: !viewModel || viewModel.leftSetlistId < 0
    // A row is being dragged: the lists hold still.
    property bool dragging: false

    signal addRequested(var fileId)
    signal dragStarted(var fileId, string name, point scenePos, point grab)
    signal dragMoved(point scenePos)
    signal dragEnded(bool dropped)

    // The pane's search text; it starts with the view model's.
    QtObject {
        id: searchCtrl
        objectName: "editorSearchText"
        property string text: pane.viewModel ? pane.viewModel.libraryQuery : ""
        Component.onCompleted: text = pane.viewModel ? pane.viewModel.libraryQuery : ""
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        SetlistSourcePicker {
            iconName: pane.library ? "folder" : "playlist_play"
            choosable: !!(pane.viewModel && pane.viewModel.hasOtherSetlists)
            options: pane.viewModel ? pane.viewModel.sourceOptions : []
            current: pane.viewModel ? pane.viewModel.leftSetlistId : undefined
            onlyTitle: "Library"
            onPicked: value => pane.viewModel.selectLeftSetlist(value)
        }

        SearchField {
            id: search
            objectName: "editorSearch"
            // Down and Tab go to the first chart of the list, as the search
            // has left it.
            Keys.onDownPressed: pane._focusFirst(pane.library ? libraryList : setlistList)
            Keys.onTabPressed: event => { event.accepted = pane._focusFirst(pane.library ? libraryList : setlistList) }
            Layout.fillWidth: true
            visible: pane.library || (pane.viewModel && pane.viewModel.leftSetlistItems.count > 0)
            hint: pane.library ? "Search library" : "Search setlist"
            controller: searchCtrl
            onChanged: text => pane.viewModel.setQuery(text)
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            visible: pane.library
            color: Theme.outlineVariant
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            // The charts' count of the source on screen.
            readonly property int shownCount: pane.library ? libraryList.count : setlistList.count
            readonly property bool hasRows: pane.library || (pane.viewModel && pane.viewModel.leftSetlistItems.count > 0)

            SourceList {
                id: libraryList
                objectName: "editorSourceList"
                visible: pane.library
                held: pane.dragging
                model: pane.viewModel ? pane.viewModel.filteredLibrary : null
                delegate: libraryRow
            }
            SourceList {
                id: setlistList
                objectName: "editorSourceSetlistList"
                visible: !pane.library
                held: pane.dragging
                model: pane.viewModel ? pane.viewModel.filteredLeftSetlistItems : null
                delegate: entryRow
            }

            Label {
                objectName: "editorSourceEmptySetlist"
                anchors.centerIn: parent
                visible: !parent.hasRows
                text: "Setlist is empty"
                color: Theme.onSurfaceVariant
            }
            Label {
                objectName: "editorSourceNoItems"
                anchors.centerIn: parent
                visible: parent.hasRows && parent.shownCount === 0 && searchCtrl.text === ""
                text: "No items found"
                color: Theme.onSurfaceVariant
            }
            NoResultsState {
                objectName: "editorSourceNoResults"
                anchors.fill: parent
                visible: parent.hasRows && parent.shownCount === 0 && searchCtrl.text !== ""
                onClear: {
                    searchCtrl.text = ""
                    pane.viewModel.setQuery("")
                }
            }
        }
    }

    component SourceList: ListView {
        // A row being dragged holds the list still.
        property bool held: false
        anchors.fill: parent
        clip: true
        spacing: 8
        interactive: !held
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
    }

    Component {
        id: libraryRow
        SetlistSourceRow {
            required property var fileId
            required property string name
            required property int index
            chartId: fileId
            title: name
            rowIndex: index
            searchField: search
            width: ListView.view ? ListView.view.width : 0
            onAddClicked: pane.addRequested(chartId)
            onDragStart: (scenePos, grab) => pane._dragStart(chartId, title, scenePos, grab)
            onDragMove: scenePos => pane.dragMoved(scenePos)
            onDragEnd: dropped => pane._dragEnd(dropped)
        }
    }
    Component {
        id: entryRow
        SetlistSourceRow {
            required property var fileId
            required property string fileName
            required property int index
            chartId: fileId
            title: fileName
            rowIndex: index
            searchField: search
            width: ListView.view ? ListView.view.width : 0
            onAddClicked: pane.addRequested(chartId)
            onDragStart: (scenePos, grab) => pane._dragStart(chartId, title, scenePos, grab)
            onDragMove: scenePos => pane.dragMoved(scenePos)
            onDragEnd: dropped => pane._dragEnd(dropped)
        }
    }

    // The rows of the latest search text first: a row that the search is
    // about to take away would take the focus with it.
    function _focusFirst(list) {
        list.forceLayout()
        if (list.count === 0)
            return false
        list.positionViewAtBeginning()
        const first = list.itemAtIndex(0)
        if (!first)
            return false
        first.focusAdd()
        return true
    }
    function _dragStart(fileId, name, scenePos, grab) {
        dragging = true
        dragStarted(fileId, name, scenePos, grab)
    }
    function _dragEnd(dropped) {
        dragging = false
        dragEnded(dropped)
    }
}
