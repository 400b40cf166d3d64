// The "/setlists" page: the personal setlists with search, sort, selection,
// create, rename and delete; a tap opens a setlist in the reader, the row
// menu leads to its running order and to the editor. In an ensemble context
// the ensemble's setlists. The flows run in the view model; this page checks
// that it is still on screen before it shows a notice or navigates.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AppScaffold {
    id: page
    objectName: "setlistsPage"

    readonly property var scope: AccountScope.current
    readonly property bool ensembleContext: scope !== null && scope.accountContext.isEnsemble
                                            && scope.accountContext.hasEnsemble
    readonly property bool shown: StackView.view ? StackView.status === StackView.Active : visible
    readonly property alias viewModel: vm

    title: ensembleContext ? "Setlists - " + scope.accountContext.ensemble.name : "Setlists"
    floatingActionButton: ensembleContext ? null : newButton

    SetlistsViewModel {
        id: vm
        objectName: "setlistsViewModel"
        // Taken once: the page belongs to one scope, which is rebuilt with it.
        Component.onCompleted: {
            if (page.scope && !page.ensembleContext) {
                setlistRepository = page.scope.setlistRepository
                startLoad()
            }
        }
        // The new setlist opens in the editor, above this page.
        onCreated: id => { if (page.shown) Qt.callLater(() => Router.push(Router.path("setlist-edit", {id: id}))) }
        onRemovedSelection: if (page.shown) NoticeCenter.show("Deleted")
    }

    function openSetlist(id) {
        vm.open(id)
        // Right after this event: the tap's own handling finishes first.
        Qt.callLater(() => Router.go(Router.path("home", {}, {setlist: id})))
    }

    function showCreateDialog() {
        nameDialog.ask("Create Setlist", "Create", "Enter setlist name", null, "",
                       text => vm.create(text))
    }

    function showEditDialog(id, name) {
        nameDialog.ask("Edit Setlist", "Save", "", id, name, text => {
            vm.rename(id, name, text)
            return true
        })
    }

    function deleteOne(id, name) {
        ScreenKit.confirmDelete(page, "Delete setlist",
                                "Delete \"" + name + "\"? The PDFs in it stay in your library.",
                                "Delete").then(ok => { if (ok && page.shown) vm.remove(id) })
    }

    function deleteSelected() {
        const n = vm.selectedCount
        const message = n === 1 ? "The setlist is removed. The PDFs in it stay in your library."
                                : "These " + n + " setlists are removed. The PDFs in them stay in your library."
        ScreenKit.confirmDelete(page, "Delete selected setlists?", message, "Delete")
            .then(ok => { if (ok && page.shown) vm.removeSelected() })
    }

    // Navigation from a menu entry waits until the menu has finished its
    // own handling of the click.
    function showRunningOrder(id, name) {
        Qt.callLater(() => Router.pushPage("setlist-running-order",
                                           "features/setlists/views/SetlistRunningOrderPage.qml",
                                           { setlistId: id, setlistName: name }))
    }

    function editFiles(id) {
        Qt.callLater(() => Router.push(Router.path("setlist-edit", {id: id})))
    }

    // The search text for the page's whole life, across reloads.
    QtObject {
        id: searchText
        objectName: "setlistsSearchText"
        property string text: ""
    }

    ExtendedFab {
        id: newButton
        objectName: "newSetlistButton"
        visible: !page.ensembleContext
        label: "New Setlist"
        onClicked: page.showCreateDialog()
    }

    Loader {
        objectName: "ensembleSetlistsHost"
        anchors.fill: parent
        active: page.ensembleContext
        sourceComponent: Component {
            EnsembleSetlistsBody {
                ensembleId: page.scope.accountContext.ensembleId
            }
        }
    }

    Item {
        id: body
        objectName: "setlistsBody"
        anchors.fill: parent
        visible: !page.ensembleContext

        BusyIndicator {
            objectName: "setlistsSpinner"
            anchors.centerIn: parent
            running: visible
            visible: vm.state === ScreenKind.Loading
        }

        Label {
            objectName: "setlistsError"
            anchors.centerIn: parent
            visible: vm.state === ScreenKind.Error
            text: "Error: " + vm.errorMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: Math.min(parent.width - 48, 560)
            horizontalAlignment: Text.AlignHCenter
            color: Theme.error
        }

        EmptyState {
            objectName: "setlistsEmpty"
            anchors.fill: parent
            visible: vm.state === ScreenKind.Content && !vm.hasSetlists
            icon: "playlist_play"
            title: "No setlists yet"
            message: "Create your first setlist to organize your music files."
        }

        ColumnLayout {
            objectName: "setlistsContent"
            anchors.fill: parent
            anchors.topMargin: 8
            spacing: 8
            visible: vm.state === ScreenKind.Content && vm.hasSetlists

            readonly property real measure: Math.min(width - 32, 960)

            SearchSortRow {
                Layout.preferredWidth: parent.measure
                namePrefix: "setlists"
                hint: "Search setlists"
                controller: searchText
                sort: vm.sort
                onQueryChanged: text => vm.setQuery(text)
                onSortPicked: sort => vm.sort = sort
            }

            SelectionBar {
                objectName: "setlistsSelectionBar"
                Layout.fillWidth: false
                Layout.preferredWidth: parent.measure
                Layout.alignment: Qt.AlignHCenter
                count: vm.selectedCount
                onDeleteRequested: page.deleteSelected()
                onCancelRequested: vm.clearSelection()
            }

            ListView {
                id: list
                objectName: "setlistsList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 8
                model: vm.filteredModel
                bottomMargin: 96
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                delegate: SetlistCard {
                    x: (ListView.view.width - width) / 2
                    width: Math.min(ListView.view.width - 32, 960)
                    selectionMode: vm.selectedCount > 0
                    selected: vm.selectedIds.indexOf(setlistId) >= 0
                    onTapped: selectionMode ? vm.toggleSelection(setlistId) : page.openSetlist(setlistId)
                    onLongPressed: vm.toggleSelection(setlistId)
                    onRunningOrderRequested: page.showRunningOrder(setlistId, name)
                    onRenameRequested: page.showEditDialog(setlistId, name)
                    onEditRequested: page.editFiles(setlistId)
                    onDeleteRequested: page.deleteOne(setlistId, name)
                }

                Label {
                    objectName: "setlistsNoItems"
                    anchors.centerIn: parent
                    visible: list.count === 0 && searchText.text === ""
                    text: "No items found"
                    color: Theme.onSurfaceVariant
                }
                NoResultsState {
                    objectName: "setlistsNoResults"
                    anchors.fill: parent
                    visible: list.count === 0 && searchText.text !== ""
                    onClear: {
                        searchText.text = ""
                        vm.setQuery("")
                    }
                }
            }
        }
    }

    SetlistNameDialog {
        id: nameDialog
    }
}
