// The "/library" page: the personal library with search, sort, selection,
// rename, delete and import; in an ensemble context the ensemble's charts.
// Every flow runs in the view model; this page shows what comes back and
// checks that it is still on screen before it opens a dialog, shows a notice
// or navigates.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AppScaffold {
    id: page
    objectName: "libraryPage"

    readonly property var scope: AccountScope.current
    readonly property bool ensembleContext: scope !== null && scope.accountContext.isEnsemble
                                            && scope.accountContext.hasEnsemble
    readonly property bool shown: StackView.view ? StackView.status === StackView.Active : visible
    readonly property alias viewModel: vm

    title: ensembleContext ? "Library - " + scope.accountContext.ensemble.name : "Library"
    floatingActionButton: ensembleContext ? null : addButton

    // The ids added by the import whose dialogs are showing.
    property var _pendingAdded: []

    LibraryViewModel {
        id: vm
        objectName: "libraryViewModel"
        // Taken once: the page belongs to one scope, which is rebuilt with it.
        Component.onCompleted: {
            if (page.scope && !page.ensembleContext) {
                musicRepository = page.scope.musicRepository
                setlistRepository = page.scope.setlistRepository
                startRefresh()
            }
        }

        onOpened: if (page.shown) Router.go("/")
        onRemovedSelection: if (page.shown) NoticeCenter.show("Deleted")
        onFailed: message => { if (page.shown) NoticeCenter.show(message) }
        onImportFinished: (addedIds, rejected) => {
            if (!page.shown)
                return
            page._pendingAdded = addedIds
            if (rejected.length > 0)
                rejectedDialog.show(rejected)
            else
                page._offerSetlists()
        }
        onAddedToSetlists: count => { if (page.shown) NoticeCenter.show("Added to " + count + " setlist(s)") }
    }

    function _offerSetlists() {
        const added = _pendingAdded
        _pendingAdded = []
        if (added.length === 0)
            return
        const setlists = vm.setlistRepository ? vm.setlistRepository.setlists : []
        if (setlists.length > 0)
            setlistDialog.ask(added, setlists)
        else
            NoticeCenter.show("Added to library")
    }

    function _deleteOne(fileId, name) {
        ScreenKit.confirmDelete(page, "Delete PDF",
                                "Delete \"" + name + "\"? It is only stored on this device and cannot be recovered.",
                                "Delete").then(ok => { if (ok && page.shown) vm.remove(fileId) })
    }

    function _deleteSelected() {
        const n = vm.selectedCount
        const message = n === 1 ? "This PDF is only stored on this device and cannot be recovered."
                                : "These " + n + " PDFs are only stored on this device and cannot be recovered."
        ScreenKit.confirmDelete(page, "Delete selected files?", message, "Delete")
            .then(ok => { if (ok && page.shown) vm.removeSelected() })
    }

    // The search text for the page's whole life, across refreshes.
    QtObject {
        id: searchText
        objectName: "librarySearchText"
        property string text: ""
    }

    ExtendedFab {
        id: addButton
        objectName: "addChartsButton"
        visible: !page.ensembleContext
        label: "Add charts"
        onClicked: vm.importFiles()
    }

    Loader {
        objectName: "ensembleChartsHost"
        anchors.fill: parent
        active: page.ensembleContext
        sourceComponent: Component {
            EnsembleChartsBody {
                ensembleId: page.scope.accountContext.ensembleId
            }
        }
    }

    Item {
        id: body
        objectName: "libraryBody"
        anchors.fill: parent
        visible: !page.ensembleContext

        BusyIndicator {
            objectName: "librarySpinner"
            anchors.centerIn: parent
            running: visible
            visible: vm.state === ScreenKind.Initial || vm.state === ScreenKind.Loading
        }

        Label {
            objectName: "libraryError"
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
            objectName: "libraryEmpty"
            anchors.fill: parent
            visible: vm.state === ScreenKind.Empty
            icon: "folder_open"
            title: "Your library is empty"
            message: "Tap the button below to add files from your device."
            actionIcon: "add"
            actionLabel: "Add charts"
            action: function () { vm.importFiles() }
        }

        ColumnLayout {
            objectName: "libraryContent"
            anchors.fill: parent
            anchors.topMargin: 8
            spacing: 8
            visible: vm.state === ScreenKind.Content

            // The page's width is shared by the search row and the cards;
            // on a wide window both stay at a readable measure.
            readonly property real measure: Math.min(width - 32, 960)

            SearchSortRow {
                Layout.preferredWidth: parent.measure
                namePrefix: "library"
                hint: "Search library"
                controller: searchText
                sort: vm.sort
                onQueryChanged: text => vm.setQuery(text)
                onSortPicked: sort => vm.sort = sort
            }

            SelectionBar {
                objectName: "librarySelectionBar"
                Layout.fillWidth: false
                Layout.preferredWidth: parent.measure
                Layout.alignment: Qt.AlignHCenter
                count: vm.selectedCount
                onDeleteRequested: page._deleteSelected()
                onCancelRequested: vm.clearSelection()
            }

            ListView {
                id: list
                objectName: "libraryList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 8
                model: vm.filteredModel
                bottomMargin: 96
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                delegate: LibraryFileCard {
                    x: (ListView.view.width - width) / 2
                    width: Math.min(ListView.view.width - 32, 960)
                    selectionMode: vm.selectedCount > 0
                    selected: vm.selectedIds.indexOf(fileId) >= 0
                    onTapped: selectionMode ? vm.toggleSelection(fileId) : vm.open(fileId)
                    onLongPressed: vm.toggleSelection(fileId)
                    onRenameRequested: renameDialog.ask(fileId, name)
                    onDeleteRequested: page._deleteOne(fileId, name)
                }

                Label {
                    objectName: "libraryNoItems"
                    anchors.centerIn: parent
                    visible: list.count === 0 && searchText.text.trim() === ""
                    text: "No items found"
                    color: Theme.onSurfaceVariant
                }
                NoResultsState {
                    objectName: "libraryNoResults"
                    anchors.fill: parent
                    visible: list.count === 0 && searchText.text.trim() !== ""
                    onClear: {
                        searchText.text = ""
                        vm.setQuery("")
                    }
                }
            }
        }

        // Reading, checking and storing picked files takes a while for large
        // charts; the list stays usable meanwhile.
        Rectangle {
            objectName: "libraryImportProgress"
            visible: vm.importing && vm.importTotal > 0
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 16
            anchors.rightMargin: 0
            width: Math.min(360, parent.width - 32 - (addButton.visible ? addButton.width + 16 : 0))
            height: 56
            radius: 12
            color: Theme.surfaceContainerHigh
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 6
                Label {
                    objectName: "libraryImportText"
                    Layout.fillWidth: true
                    text: vm.importDone < vm.importTotal
                          ? "Adding " + vm.importFileName + " (" + (vm.importDone + 1) + " of " + vm.importTotal + ")"
                          : "Adding charts…"
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font.pixelSize: 13
                    color: Theme.onSurface
                }
                // Storing one file is a single step with no progress of its
                // own; a moving bar says that the work goes on.
                ProgressBar {
                    objectName: "libraryImportBar"
                    Layout.fillWidth: true
                    from: 0
                    to: Math.max(1, vm.importTotal)
                    value: vm.importDone
                    indeterminate: vm.importTotal === 1
                    Material.accent: Theme.primary
                }
            }
        }
    }

    RenameChartDialog {
        id: renameDialog
        onSave: (fileId, currentName, typedName) => vm.rename(fileId, currentName, typedName)
    }

    RejectedFilesDialog {
        id: rejectedDialog
        onDone: if (page.shown) page._offerSetlists()
    }

    AddToSetlistsDialog {
        id: setlistDialog
        onAdd: (fileIds, setlistIds) => vm.addToSetlists(fileIds, setlistIds)
        onNotNow: if (page.shown) NoticeCenter.show("Added to library")
    }
}
