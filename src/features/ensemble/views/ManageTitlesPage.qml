// The "/ensembles/:id/titles" page: the ensemble's charts on the server with
// how many parts still lack a file, searched and sorted; charts are created,
// renamed and deleted here and opened in their detail page. Pulling the list
// down loads it again.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AdminListPage {
    id: page
    objectName: "manageTitlesPage"
    readonly property alias viewModel: vm
    pageModel: vm
    itemsName: "titles"
    errorTitle: "Couldn't load the charts"
    addButtonName: "newTitleButton"
    addLabel: "New chart"
    nameDialog: nameQuestion
    onAddClicked: page.create()

    title: "Manage charts"

    ManageTitlesViewModel {
        id: vm
        objectName: "manageTitlesViewModel"
        ensembleId: page.ensembleId
        Component.onCompleted: start()
        onCreated: titleId => { if (page.shown) page.openTitle(titleId) }
    }

    function openTitle(titleId) {
        page.openAbove(Router.path("ensemble-title-detail", {id: page.ensembleId, titleId: titleId}))
    }
    function create() {
        page.askName("New chart", "", text => vm.create(text), "Create")
    }
    function rename(titleId, name) {
        page.askName("Rename chart", name, text => vm.rename(titleId, text), "Save")
    }
    function remove(titleId, name) {
        page.confirmRemove("Delete chart", "Delete \"" + name + "\"? Its PDFs are removed for every member.",
                           () => vm.remove(titleId))
    }

    Component {
        id: nameQuestion
        ContentNameDialog { fieldLabel: "Chart name" }
    }

    // The search text for the page's whole life, across reloads.
    QtObject {
        id: searchText
        objectName: "titlesSearchText"
        property string text: ""
    }

    // No chart yet: the empty view, in a list that can still be pulled.
    PullList {
        objectName: "titlesEmptyList"
        anchors.fill: parent
        visible: vm.state === ScreenKind.Content && !vm.hasTitles
        onRefresh: vm.retry()
        model: 1
        delegate: Item {
            width: ListView.view.width
            height: Math.max(ListView.view.height, 80 + empty.implicitHeight)
            EmptyState {
                id: empty
                objectName: "titlesEmpty"
                anchors.fill: parent
                anchors.topMargin: 80
                icon: "library_music"
                title: "No charts yet"
                message: "Create your first chart with the button below, then attach a file per part."
            }
        }
    }

    ColumnLayout {
        objectName: "titlesContent"
        anchors.fill: parent
        anchors.topMargin: 8
        spacing: 8
        visible: vm.state === ScreenKind.Content && vm.hasTitles
        readonly property real measure: Math.min(width - 32, 960)

        Label {
            objectName: "titlesCountLine"
            Layout.fillWidth: false
            Layout.preferredWidth: parent.measure
            Layout.alignment: Qt.AlignHCenter
            text: vm.countLine
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.onSurfaceVariant
        }

        AdminSearchRow {
            Layout.fillWidth: false
            Layout.preferredWidth: parent.measure
            Layout.alignment: Qt.AlignHCenter
            pageModel: vm
            itemsName: "titles"
            hint: "Search charts"
            controller: searchText
            extraLabel: "Incomplete first"
            extraSelected: vm.incompleteFirst
            extraAction: function() { vm.chooseIncompleteFirst() }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            NoResultsState {
                objectName: "titlesNoResults"
                anchors.fill: parent
                visible: vm.titles.count === 0
                onClear: {
                    searchText.text = ""
                    vm.setQuery("")
                }
            }

            PullList {
                id: list
                objectName: "titlesList"
                anchors.fill: parent
                visible: vm.titles.count > 0
                onRefresh: vm.retry()
                spacing: 8
                model: vm.titles
                footer: Item { width: list.width; height: 96 }

                delegate: AdminListRow {
                    id: row
                    required property int index
                    required property string titleId
                    required property string name
                    required property string subtitle
                    required property int missing

                    objectName: "titleRow:" + titleId
                    itemId: titleId
                    itemName: name
                    itemSubtitle: subtitle
                    icon: "library_music"
                    namePrefix: "title"
                    pillName: "missingPill"
                    pillShown: missing > 0
                    pillText: missing + " missing"
                    busy: vm.runningAction === "rename:" + titleId || vm.runningAction === "delete:" + titleId
                    actionsEnabled: page.actionsEnabled
                    onOpened: page.openTitle(row.titleId)
                    onRenameSelected: page.rename(row.titleId, row.name)
                    onDeleteSelected: page.remove(row.titleId, row.name)
                }
            }
        }
    }

    // A list that loads the page again when pulled down past its top.
    component PullList: ListView {
        id: pull
        readonly property bool armed: verticalOvershoot < -64
        signal refresh()
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        ScrollIndicator.vertical: ScrollIndicator {}
        onDragEnded: if (armed) refresh()
        header: Component {
            Item {
                width: pull.width
                height: 0
                Icon {
                    objectName: "pullIndicator"
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: pull.verticalOvershoot / 2 - 12
                    visible: pull.verticalOvershoot < -8
                    name: "refresh"
                    color: pull.armed ? Theme.primary : Theme.onSurfaceVariant
                    rotation: -pull.verticalOvershoot * 3
                }
            }
        }
    }
}
