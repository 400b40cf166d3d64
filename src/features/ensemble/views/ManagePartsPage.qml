// The "/ensembles/:id/parts" page: the ensemble's parts in part order, which
// every title and every member's reader follow. Parts are added, renamed and
// deleted through the row menu and the floating button, and moved by
// dragging their handle; the view model sends every change to the server.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AdminListPage {
    id: page
    objectName: "managePartsPage"
    readonly property alias viewModel: vm
    pageModel: vm
    // Server actions wait for the one running (order writes queue instead).
    actionsEnabled: vm.state !== ScreenKind.Loading && !vm.actionRunning && !vm.writing
    itemsName: "parts"
    errorTitle: "Couldn't load the parts"
    addButtonName: "addPartButton"
    addLabel: "Add part"
    addAction: "add"
    nameDialog: nameQuestion
    onAddClicked: page.add()

    title: "Manage parts"

    ManagePartsViewModel {
        id: vm
        objectName: "managePartsViewModel"
        ensembleId: page.ensembleId
        Component.onCompleted: start()
    }

    function add() {
        page.askName("Add part", "", text => vm.add(text))
    }
    function rename(partId, name) {
        page.askName("Rename part", name, text => vm.rename(partId, text))
    }
    function remove(partId, name) {
        page.confirmRemove("Delete part",
                           "Delete \"" + name + "\"? Any file mapped to this part and any member access to it will be removed. This cannot be undone.",
                           () => vm.remove(partId))
    }

    Component {
        id: nameQuestion
        ContentNameDialog {
            fieldLabel: "Part name"
            maxLength: 80
            confirmLabel: "Save"
        }
    }

    EmptyState {
        objectName: "partsEmpty"
        anchors.fill: parent
        visible: vm.state === ScreenKind.Content && vm.parts.count === 0
        icon: "piano"
        title: "No parts yet"
        message: "Add your ensemble's parts (e.g. Trumpet 1, Trombone) with the button below - each member reads their own part."
    }

    ReorderList {
        id: list
        objectName: "partsList"
        anchors.fill: parent
        anchors.topMargin: 8
        visible: vm.state === ScreenKind.Content && vm.parts.count > 0
        clip: true
        spacing: 8
        model: vm.parts
        onMoveRequested: (from, to) => vm.reorder(from, to)
        // Kept clear of the floating button.
        footer: Item { width: list.width; height: 96 }

        delegate: ReorderRow {
            id: row
            required property int index
            required property string partId
            readonly property bool busy: vm.runningAction === "rename:" + partId || vm.runningAction === "delete:" + partId
            required property string name

            rowIndex: index
            objectName: "partRow_" + index
            // One readable column on wide windows.
            width: Math.min(list.width - 32, 960)
            x: (list.width - width) / 2
            implicitHeight: 56
            radius: 12
            color: dragged ? Theme.surfaceContainerHighest : Theme.surfaceContainerLow
            border.width: 1
            border.color: dragged ? Theme.primary : Theme.outlineVariant

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 4
                spacing: 8
                ReorderHandle {
                    objectName: "reorderHandle"
                    index: row.index
                    enabled: vm.state !== ScreenKind.Loading && !vm.actionRunning
                    opacity: enabled ? 1 : 0.38
                }
                Label {
                    objectName: "partName"
                    Layout.fillWidth: true
                    text: row.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 16
                    color: Theme.onSurface
                }
                AdminRowActions {
                    itemId: row.partId
                    menuName: "partMenu"
                    busy: row.busy
                    actionsEnabled: page.actionsEnabled
                    onRenameSelected: page.rename(row.partId, row.name)
                    onDeleteSelected: page.remove(row.partId, row.name)
                }
            }
        }
    }
}
