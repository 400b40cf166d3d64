// The "/ensembles/:id/parts" page: the ensemble's parts in part order, which
// every title and every member's reader follow. Parts are added, renamed and
// deleted through the row menu and the floating button, and moved by
// dragging their handle; the view model sends every change to the server.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AppScaffold {
    id: page
    objectName: "managePartsPage"
    isSubPage: StackView.index > 0
    property string ensembleId
    readonly property alias viewModel: vm
    readonly property bool shown: StackView.view ? StackView.status === StackView.Active : visible
    // Server actions wait for the one running (order writes queue instead).
    readonly property bool actionsEnabled: vm.state !== ScreenKind.Loading && !vm.actionRunning && !vm.writing

    title: "Manage parts"
    floatingActionButton: addButton

    ManagePartsViewModel {
        id: vm
        objectName: "managePartsViewModel"
        ensembleId: page.ensembleId
        Component.onCompleted: start()
    }

    function _ask(title, initial, answer) {
        const dialog = nameDialog.createObject(page, { title: title, initial: initial, destroyOnClose: true })
        dialog.answered.connect((token, result) => {
            if (result !== null && result !== undefined && page.shown)
                answer(result)
        })
        dialog.open()
    }
    function add() {
        page._ask("Add part", "", text => vm.add(text))
    }
    function rename(partId, name) {
        page._ask("Rename part", name, text => vm.rename(partId, text))
    }
    function remove(partId, name) {
        ScreenKit.confirmDelete(page, "Delete part",
                                "Delete \"" + name + "\"? Any file mapped to this part and any member access to it will be removed. This cannot be undone.",
                                "Delete").then(ok => { if (ok && page.shown) vm.remove(partId) })
    }

    Component {
        id: nameDialog
        ContentNameDialog {
            fieldLabel: "Part name"
            maxLength: 80
            confirmLabel: "Save"
        }
    }

    ExtendedFab {
        id: addButton
        objectName: "addPartButton"
        visible: vm.state !== ScreenKind.Error
        enabled: page.actionsEnabled
        busy: vm.runningAction === "add"
        label: "Add part"
        onClicked: page.add()
    }

    BusyIndicator {
        objectName: "partsLoading"
        anchors.centerIn: parent
        visible: vm.state === ScreenKind.Loading
        running: visible
    }

    ErrorState {
        objectName: "partsError"
        anchors.fill: parent
        visible: vm.state === ScreenKind.Error
        title: "Couldn't load the parts"
        errorMessage: vm.errorMessage
        errorKind: vm.errorKind
        onRetry: vm.retry()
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
                // The row's own server action: a spinner stands in for its menu.
                Item {
                    implicitWidth: 48
                    implicitHeight: 48
                    RowActionsMenu {
                        anchors.centerIn: parent
                        visible: !row.busy
                        objectName: "partMenu:" + row.partId
                        enabled: page.actionsEnabled
                        actions: [
                            RowAction { icon: "edit"; label: "Rename"; onSelected: page.rename(row.partId, row.name) },
                            RowAction { icon: "delete"; label: "Delete"; destructive: true; onSelected: page.remove(row.partId, row.name) }
                        ]
                    }
                    BusyIndicator {
                        objectName: "rowBusy:" + row.partId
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
