// The "/ensembles/:id/setlists" page: the ensemble's setlists on the server,
// searched and sorted; setlists are created, renamed and deleted here and
// opened in the admin setlist editor.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AdminListPage {
    id: page
    objectName: "ensembleSetlistsPage"
    readonly property alias viewModel: vm
    pageModel: vm
    itemsName: "setlists"
    errorTitle: "Couldn't load the setlists"
    addButtonName: "newSetlistButton"
    addLabel: "New setlist"
    nameDialog: nameQuestion
    onAddClicked: page.create()

    title: "Manage setlists"

    EnsembleSetlistsViewModel {
        id: vm
        objectName: "ensembleSetlistsViewModel"
        ensembleId: page.ensembleId
        Component.onCompleted: start()
        onCreated: setlistId => { if (page.shown) page.openSetlist(setlistId) }
    }

    function openSetlist(setlistId) {
        page.openAbove(Router.path("ensemble-setlist-editor", {id: page.ensembleId, setlistId: setlistId}))
    }
    function create() {
        page.askName("New setlist", "", text => vm.create(text), "Create")
    }
    function rename(setlistId, name) {
        page.askName("Rename setlist", name, text => vm.rename(setlistId, text), "Save")
    }
    function remove(setlistId, name) {
        page.confirmRemove("Delete setlist", "Delete \"" + name + "\"? Its charts stay in the library.",
                           () => vm.remove(setlistId))
    }

    Component {
        id: nameQuestion
        ContentNameDialog { fieldLabel: "Setlist name" }
    }

    QtObject {
        id: searchText
        objectName: "setlistsSearchText"
        property string text: ""
    }

    EmptyState {
        objectName: "setlistsEmpty"
        anchors.fill: parent
        visible: vm.state === ScreenKind.Content && !vm.hasSetlists
        icon: "queue_music"
        title: "No setlists yet"
        message: "Create your first setlist with the button below, then add charts in order."
    }

    ColumnLayout {
        objectName: "setlistsContent"
        anchors.fill: parent
        anchors.topMargin: 8
        spacing: 8
        visible: vm.state === ScreenKind.Content && vm.hasSetlists
        readonly property real measure: Math.min(width - 32, 960)

        AdminSearchRow {
            Layout.fillWidth: false
            Layout.preferredWidth: parent.measure
            Layout.alignment: Qt.AlignHCenter
            pageModel: vm
            itemsName: "setlists"
            hint: "Search setlists"
            controller: searchText
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            NoResultsState {
                objectName: "setlistsNoResults"
                anchors.fill: parent
                visible: vm.setlists.count === 0
                onClear: {
                    searchText.text = ""
                    vm.setQuery("")
                }
            }

            ListView {
                id: list
                objectName: "setlistsList"
                anchors.fill: parent
                visible: vm.setlists.count > 0
                clip: true
                spacing: 8
                model: vm.setlists
                boundsBehavior: Flickable.StopAtBounds
                ScrollIndicator.vertical: ScrollIndicator {}
                footer: Item { width: list.width; height: 96 }

                delegate: AdminListRow {
                    id: row
                    required property int index
                    required property string setlistId
                    required property string name
                    required property string subtitle

                    objectName: "setlistRow:" + setlistId
                    itemId: setlistId
                    itemName: name
                    itemSubtitle: subtitle
                    icon: "queue_music"
                    namePrefix: "setlist"
                    busy: vm.runningAction === "rename:" + setlistId || vm.runningAction === "delete:" + setlistId
                    actionsEnabled: page.actionsEnabled
                    onOpened: page.openSetlist(row.setlistId)
                    onRenameSelected: page.rename(row.setlistId, row.name)
                    onDeleteSelected: page.remove(row.setlistId, row.name)
                }
            }
        }
    }
}
