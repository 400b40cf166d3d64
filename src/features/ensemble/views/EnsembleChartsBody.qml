// The member's chart list: the ensemble's titles from its offline cache with
// search and sort; a tap opens the reader at that title. The body of
// "/library" in an ensemble context and of the ensemble library page.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

Item {
    id: root
    objectName: "ensembleChartsBody"

    property string ensembleId
    readonly property alias viewModel: vm

    EnsembleChartsViewModel {
        id: vm
        objectName: "ensembleChartsViewModel"
        ensembleId: root.ensembleId
        onOpenRequested: Router.go("/")
    }
    Component.onCompleted: vm.start()

    // The search text outlives reloads: the field follows it both ways.
    QtObject {
        id: searchText
        objectName: "ensembleChartsSearchText"
        property string text: ""
        onTextChanged: vm.setQuery(text)
    }

    BusyIndicator {
        objectName: "ensembleChartsSpinner"
        anchors.centerIn: parent
        running: visible
        visible: vm.state === ScreenKind.Loading
    }

    ErrorState {
        objectName: "ensembleChartsError"
        anchors.fill: parent
        visible: vm.state === ScreenKind.Error
        title: "Couldn't load the charts"
        errorMessage: vm.errorMessage
        errorKind: vm.errorKind
        onRetry: vm.reload()
    }

    EmptyState {
        objectName: "ensembleChartsEmpty"
        anchors.fill: parent
        visible: vm.state === ScreenKind.Content && !vm.hasTitles
        icon: "library_music"
        title: "No charts yet"
        message: vm.isAdmin ? "Create a chart and attach a file per part - members see it after they sync."
                            : "Charts your part can read will appear here once an admin uploads them."
        actionIcon: "library_add"
        actionLabel: vm.isAdmin ? "Manage charts" : ""
        action: function() { Router.go(Router.path("ensemble-titles", {id: root.ensembleId})) }
    }

    ColumnLayout {
        objectName: "ensembleChartsContent"
        anchors.fill: parent
        anchors.topMargin: 8
        spacing: 8
        visible: vm.state === ScreenKind.Content && vm.hasTitles

        readonly property real measure: Math.min(width - 32, 960)

        SearchSortRow {
            Layout.preferredWidth: parent.measure
            namePrefix: "ensembleCharts"
            hint: "Search charts"
            controller: searchText
            sort: vm.sort
            onSortPicked: sort => vm.sort = sort
        }

        ListView {
            id: list
            objectName: "ensembleChartsList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: vm.filteredModel
            bottomMargin: 24
            ScrollBar.vertical: ScrollBar {}

            // Pulling the list down past its top reloads it.
            onDragEnded: if (contentY < originY - 72) vm.reload()

            delegate: ListCard {
                id: row
                required property string titleId
                required property string name
                required property string pill

                objectName: "ensembleChartRow_" + name
                onClicked: vm.open(row.titleId)
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 12
                    spacing: 16
                    Icon {
                        name: "library_music"
                        size: 28
                        color: Theme.primary
                    }
                    Label {
                        Layout.fillWidth: true
                        text: row.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 16
                        color: Theme.onSurface
                    }
                    StatusPill {
                        objectName: "ensembleChartPill"
                        visible: row.pill !== ""
                        text: row.pill
                    }
                    Icon {
                        name: "chevron_right"
                        size: 24
                        color: Theme.onSurfaceVariant
                    }
                }
            }

            NoResultsState {
                objectName: "ensembleChartsNoResults"
                anchors.fill: parent
                visible: list.count === 0 && searchText.text !== ""
                onClear: searchText.text = ""
            }
        }
    }
}
