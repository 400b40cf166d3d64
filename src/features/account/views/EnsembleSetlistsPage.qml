// The "/ensembles/:id/setlists" page: the ensemble's setlists on the server,
// searched and sorted; setlists are created, renamed and deleted here and
// opened in the admin setlist editor.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AppScaffold {
    id: page
    objectName: "ensembleSetlistsPage"
    isSubPage: StackView.index > 0
    property string ensembleId
    readonly property alias viewModel: vm
    readonly property bool shown: StackView.view ? StackView.status === StackView.Active : visible
    readonly property bool actionsEnabled: vm.state !== ScreenKind.Loading && !vm.actionRunning

    title: "Manage setlists"
    floatingActionButton: newButton

    EnsembleSetlistsViewModel {
        id: vm
        objectName: "ensembleSetlistsViewModel"
        ensembleId: page.ensembleId
        Component.onCompleted: start()
        onCreated: setlistId => { if (page.shown) page.openSetlist(setlistId) }
    }

    // The editor above this page; the list is loaded again once it is gone,
    // when this page stands again (the pop completes while the page still
    // slides back in).
    property bool _reloadWhenShown: false
    onShownChanged: if (shown && _reloadWhenShown) { _reloadWhenShown = false; vm.retry() }
    function openSetlist(setlistId) {
        Qt.callLater(() => Router.push("/ensembles/" + encodeURIComponent(page.ensembleId) + "/setlists/" + encodeURIComponent(setlistId))
                     .then(() => { if (!page) return; if (page.shown) vm.retry(); else page._reloadWhenShown = true }))
    }
    function _ask(title, confirm, initial, answer) {
        const dialog = nameDialog.createObject(page, { title: title, confirmLabel: confirm, initial: initial,
                                                       destroyOnClose: true })
        dialog.answered.connect((token, result) => {
            if (result !== null && result !== undefined && page.shown)
                answer(result)
        })
        dialog.open()
    }
    function create() {
        page._ask("New setlist", "Create", "", text => vm.create(text))
    }
    function rename(setlistId, name) {
        page._ask("Rename setlist", "Save", name, text => vm.rename(setlistId, text))
    }
    function remove(setlistId, name) {
        ScreenKit.confirmDelete(page, "Delete setlist", "Delete \"" + name + "\"? Its charts stay in the library.",
                                "Delete").then(ok => { if (ok && page.shown) vm.remove(setlistId) })
    }

    Component {
        id: nameDialog
        ContentNameDialog { fieldLabel: "Setlist name" }
    }

    QtObject {
        id: searchText
        objectName: "setlistsSearchText"
        property string text: ""
    }

    ExtendedFab {
        id: newButton
        objectName: "newSetlistButton"
        visible: vm.state !== ScreenKind.Error
        enabled: page.actionsEnabled
        busy: vm.runningAction === "create"
        label: "New setlist"
        onClicked: page.create()
    }

    BusyIndicator {
        objectName: "setlistsLoading"
        anchors.centerIn: parent
        visible: vm.state === ScreenKind.Loading
        running: visible
    }

    ErrorState {
        objectName: "setlistsError"
        anchors.fill: parent
        visible: vm.state === ScreenKind.Error
        title: "Couldn't load the setlists"
        errorMessage: vm.errorMessage
        errorKind: vm.errorKind
        onRetry: vm.retry()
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

        RowLayout {
            Layout.fillWidth: false
            Layout.preferredWidth: parent.measure
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            SearchField {
                objectName: "setlistsSearch"
                Layout.fillWidth: true
                hint: "Search setlists"
                controller: searchText
                onChanged: text => vm.setQuery(text)
            }
            SortMenu {
                objectName: "setlistsSort"
                current: vm.sort
                onSelected: sort => vm.setSort(sort)
            }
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

                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string setlistId
                    readonly property bool busy: vm.runningAction === "rename:" + setlistId || vm.runningAction === "delete:" + setlistId
                    required property string name
                    required property string subtitle

                    objectName: "setlistRow:" + setlistId
                    width: Math.min(list.width - 32, 960)
                    x: (list.width - width) / 2
                    implicitHeight: subtitle !== "" ? 64 : 56
                    radius: 12
                    color: Theme.surfaceContainerLow
                    border.width: 1
                    border.color: Theme.outlineVariant

                    MouseArea {
                        id: tap
                        objectName: "setlistRowArea"
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: page.openSetlist(row.setlistId)
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        color: Theme.onSurface
                        opacity: tap.pressed ? 0.08 : tap.containsMouse ? 0.04 : 0
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 4
                        spacing: 16
                        Icon { name: "queue_music"; color: Theme.onSurfaceVariant }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                objectName: "setlistName"
                                Layout.fillWidth: true
                                text: row.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 16
                                color: Theme.onSurface
                            }
                            Label {
                                objectName: "setlistSubtitle"
                                Layout.fillWidth: true
                                visible: row.subtitle !== ""
                                text: row.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 14
                                color: Theme.onSurfaceVariant
                            }
                        }
                        // The row's own server action: a spinner stands in for its menu.
                        Item {
                            implicitWidth: 48
                            implicitHeight: 48
                            RowActionsMenu {
                                anchors.centerIn: parent
                                visible: !row.busy
                                objectName: "setlistMenu:" + row.setlistId
                                enabled: page.actionsEnabled
                                actions: [
                                    RowAction { icon: "edit"; label: "Rename"; onSelected: page.rename(row.setlistId, row.name) },
                                    RowAction { icon: "delete"; label: "Delete"; destructive: true; onSelected: page.remove(row.setlistId, row.name) }
                                ]
                            }
                            BusyIndicator {
                                objectName: "rowBusy:" + row.setlistId
                                anchors.centerIn: parent
                                visible: row.busy
                                running: visible
                                width: 20
                                height: 20
                                padding: 0
                            }
                        }
                    }
                }
            }
        }
    }
}
