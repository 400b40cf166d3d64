// The "/ensembles/:id/titles" page: the ensemble's charts on the server with
// how many parts still lack a file, searched and sorted; charts are created,
// renamed and deleted here and opened in their detail page. Pulling the list
// down loads it again.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AppScaffold {
    id: page
    objectName: "manageTitlesPage"
    isSubPage: StackView.index > 0
    property string ensembleId
    readonly property alias viewModel: vm
    readonly property bool shown: StackView.view ? StackView.status === StackView.Active : visible
    readonly property bool actionsEnabled: vm.state !== ScreenKind.Loading && !vm.actionRunning

    title: "Manage charts"
    floatingActionButton: newButton

    ManageTitlesViewModel {
        id: vm
        objectName: "manageTitlesViewModel"
        ensembleId: page.ensembleId
        Component.onCompleted: start()
        onCreated: titleId => { if (page.shown) page.openTitle(titleId) }
    }

    // The detail page above this one; the list is loaded again once it is
    // gone, when this page stands again (the pop completes while the page
    // still slides back in).
    property bool _reloadWhenShown: false
    onShownChanged: if (shown && _reloadWhenShown) { _reloadWhenShown = false; vm.retry() }
    function openTitle(titleId) {
        Qt.callLater(() => Router.push("/ensembles/" + encodeURIComponent(page.ensembleId) + "/titles/" + encodeURIComponent(titleId))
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
        page._ask("New chart", "Create", "", text => vm.create(text))
    }
    function rename(titleId, name) {
        page._ask("Rename chart", "Save", name, text => vm.rename(titleId, text))
    }
    function remove(titleId, name) {
        ScreenKit.confirmDelete(page, "Delete chart", "Delete \"" + name + "\"? Its PDFs are removed for every member.",
                                "Delete").then(ok => { if (ok && page.shown) vm.remove(titleId) })
    }

    Component {
        id: nameDialog
        ContentNameDialog { fieldLabel: "Chart name" }
    }

    // The search text for the page's whole life, across reloads.
    QtObject {
        id: searchText
        objectName: "titlesSearchText"
        property string text: ""
    }

    ExtendedFab {
        id: newButton
        objectName: "newTitleButton"
        visible: vm.state !== ScreenKind.Error
        enabled: page.actionsEnabled
        busy: vm.runningAction === "create"
        label: "New chart"
        onClicked: page.create()
    }

    BusyIndicator {
        objectName: "titlesLoading"
        anchors.centerIn: parent
        visible: vm.state === ScreenKind.Loading
        running: visible
    }

    ErrorState {
        objectName: "titlesError"
        anchors.fill: parent
        visible: vm.state === ScreenKind.Error
        title: "Couldn't load the charts"
        errorMessage: vm.errorMessage
        errorKind: vm.errorKind
        onRetry: vm.retry()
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

        RowLayout {
            Layout.fillWidth: false
            Layout.preferredWidth: parent.measure
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            SearchField {
                objectName: "titlesSearch"
                Layout.fillWidth: true
                hint: "Search charts"
                controller: searchText
                onChanged: text => vm.setQuery(text)
            }
            SortMenu {
                objectName: "titlesSort"
                current: vm.sort
                extraLabel: "Incomplete first"
                extraSelected: vm.incompleteFirst
                extraAction: function() { vm.chooseIncompleteFirst() }
                onSelected: sort => vm.setSort(sort)
            }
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

                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string titleId
                    readonly property bool busy: vm.runningAction === "rename:" + titleId || vm.runningAction === "delete:" + titleId
                    required property string name
                    required property string subtitle
                    required property int missing

                    objectName: "titleRow:" + titleId
                    width: Math.min(list.width - 32, 960)
                    x: (list.width - width) / 2
                    implicitHeight: subtitle !== "" ? 64 : 56
                    radius: 12
                    color: Theme.surfaceContainerLow
                    border.width: 1
                    border.color: Theme.outlineVariant

                    MouseArea {
                        id: tap
                        objectName: "titleRowArea"
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: page.openTitle(row.titleId)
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
                        Icon { name: "library_music"; color: Theme.onSurfaceVariant }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                objectName: "titleName"
                                Layout.fillWidth: true
                                text: row.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 16
                                color: Theme.onSurface
                            }
                            Label {
                                objectName: "titleSubtitle"
                                Layout.fillWidth: true
                                visible: row.subtitle !== ""
                                text: row.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 14
                                color: Theme.onSurfaceVariant
                            }
                        }
                        StatusPill {
                            objectName: "missingPill"
                            visible: row.missing > 0
                            text: row.missing + " missing"
                            Layout.rightMargin: 4
                        }
                        // The row's own server action: a spinner stands in for its menu.
                        Item {
                            implicitWidth: 48
                            implicitHeight: 48
                            RowActionsMenu {
                                anchors.centerIn: parent
                                visible: !row.busy
                                objectName: "titleMenu:" + row.titleId
                                enabled: page.actionsEnabled
                                actions: [
                                    RowAction { icon: "edit"; label: "Rename"; onSelected: page.rename(row.titleId, row.name) },
                                    RowAction { icon: "delete"; label: "Delete"; destructive: true; onSelected: page.remove(row.titleId, row.name) }
                                ]
                            }
                            BusyIndicator {
                                objectName: "rowBusy:" + row.titleId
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
