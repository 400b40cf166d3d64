// The setlists screen's body in an ensemble context: the ensemble's setlists
// from the offline copy, with search and sort. A tap opens the setlist in the
// reader from its first chart; the list button shows its running order.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

Item {
    id: body
    objectName: "ensembleSetlistsBody"
    property string ensembleId
    readonly property alias viewModel: vm
    // A page pushed above the setlists page hides it.
    readonly property bool shown: visible

    // The role of the scope's ensemble; outside a scope, the current context's.
    readonly property var scope: AccountScope.current
    readonly property bool isAdmin: scope !== null && scope.accountContext.hasEnsemble
                                    ? scope.accountContext.ensemble.role === "admin"
                                    : account.isCurrentEnsembleAdmin

    AccountViewModel {
        id: account
    }

    EnsembleSetlistsBodyViewModel {
        id: vm
        ensembleId: body.ensembleId
        Component.onCompleted: start()
        onReadyToRead: if (body.shown) Router.go("/")
    }

    // The search text lives as long as the body.
    QtObject {
        id: searchText
        objectName: "ensembleSetlistsSearchText"
        property string text: ""
    }

    function showRunningOrder(id, name) {
        Qt.callLater(() => Router.pushPage("ensemble-setlist-running-order",
                                           "features/ensemble/views/EnsembleSetlistView.qml",
                                           { ensembleId: body.ensembleId, setlistId: id, name: name }))
    }

    BusyIndicator {
        objectName: "ensembleSetlistsSpinner"
        anchors.centerIn: parent
        visible: vm.state === ScreenKind.Loading
        running: visible
    }

    ErrorState {
        objectName: "ensembleSetlistsError"
        anchors.fill: parent
        visible: vm.state === ScreenKind.Error
        title: "Couldn't load the setlists"
        errorMessage: vm.errorMessage
        errorKind: vm.errorKind
        onRetry: vm.startReload()
    }

    EmptyState {
        objectName: "ensembleSetlistsEmpty"
        anchors.fill: parent
        visible: vm.state === ScreenKind.Content && !vm.hasSetlists
        icon: "queue_music"
        title: "No setlists yet"
        message: body.isAdmin ? "Create a setlist to plan a rehearsal or gig - members page through it in order."
                              : "Setlists shared by your ensemble admins will appear here."
        actionIcon: "playlist_add"
        actionLabel: body.isAdmin ? "Manage setlists" : ""
        action: body.isAdmin ? function() { Router.go(Router.path("ensemble-setlists", {id: body.ensembleId})) } : null
    }

    ColumnLayout {
        objectName: "ensembleSetlistsContent"
        anchors.fill: parent
        anchors.topMargin: 8
        spacing: 8
        visible: vm.state === ScreenKind.Content && vm.hasSetlists

        readonly property real measure: Math.min(width - 32, 960)

        SearchSortRow {
            Layout.preferredWidth: parent.measure
            namePrefix: "ensembleSetlists"
            hint: "Search setlists"
            controller: searchText
            sort: vm.filteredModel.sort
            onQueryChanged: text => vm.filteredModel.query = text
            onSortPicked: sort => vm.filteredModel.sort = sort
        }

        ListView {
            id: list
            objectName: "ensembleSetlistsList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: vm.filteredModel
            bottomMargin: 24
            boundsBehavior: Flickable.DragOverBounds
            ScrollBar.vertical: ScrollBar {}

            // Pulling the list down past its top reloads it.
            property bool _pulled: false
            onVerticalOvershootChanged: if (verticalOvershoot < -64) _pulled = true
            onDraggingChanged: if (!dragging && _pulled) { _pulled = false; vm.startReload() }

            delegate: ListCard {
                id: card
                required property int index
                required property string setlistId
                required property string name
                required property string subtitle
                objectName: "ensembleSetlistCard_" + name
                implicitHeight: 72
                onClicked: vm.open(card.setlistId)
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 4
                    spacing: 16
                    Icon {
                        name: "queue_music"
                        size: 28
                        color: Theme.primary
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            objectName: "ensembleSetlistCardTitle"
                            Layout.fillWidth: true
                            text: card.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 16
                            color: Theme.onSurface
                        }
                        Label {
                            objectName: "ensembleSetlistCardSubtitle"
                            Layout.fillWidth: true
                            visible: card.subtitle !== ""
                            text: card.subtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: Theme.onSurfaceVariant
                        }
                    }
                    KitIconButton {
                        objectName: "ensembleSetlistRunningOrder"
                        iconName: "list"
                        tooltip: "View running order"
                        onClicked: body.showRunningOrder(card.setlistId, card.name)
                    }
                }
            }

            NoResultsState {
                objectName: "ensembleSetlistsNoResults"
                anchors.fill: parent
                visible: list.count === 0
                onClear: {
                    searchText.text = ""
                    vm.filteredModel.query = ""
                }
            }
        }
    }
}
