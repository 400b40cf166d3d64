// The "/setlists/:id/edit" page: a source of charts (the library's PDFs or
// another setlist) beside the setlist's running order. A chart is added with
// its row's button or by dragging the row (after a long press) onto the
// setlist; an entry is removed with its button and moved by dragging its
// handle. Every change is written at once by the view model.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AppScaffold {
    id: page
    objectName: "setlistEditorPage"

    property var setlistId: 0
    readonly property var scope: AccountScope.current
    readonly property bool shown: StackView.view ? StackView.status === StackView.Active : visible
    readonly property alias viewModel: vm
    readonly property bool ready: vm.state === SetlistEditorViewModel.Ready

    title: vm.state === SetlistEditorViewModel.Error ? "Setlist" : "Edit: " + vm.setlistName
    showAppBar: vm.state !== SetlistEditorViewModel.Loading
    isSubPage: ready

    SetlistEditorViewModel {
        id: vm
        objectName: "setlistEditorViewModel"
        setlistId: page.setlistId
        Component.onCompleted: {
            if (page.scope) {
                setlistRepository = page.scope.setlistRepository
                musicRepository = page.scope.musicRepository
            }
            startLoad()
        }
        onFailed: message => { if (page.shown) NoticeCenter.show(message) }
    }

    // A source row being dragged towards the setlist: the chip follows the
    // pointer where the row was grabbed.
    QtObject {
        id: chipDrag
        objectName: "editorChipDrag"
        property bool active: false
        property var fileId: null
        property string name: ""
        property point scenePos
        property point grab
    }
    function startChipDrag(fileId, name, scenePos, grab) {
        chipDrag.fileId = fileId
        chipDrag.name = name
        chipDrag.grab = grab
        chipDrag.scenePos = scenePos
        chipDrag.active = true
    }
    function moveChipDrag(scenePos) {
        if (chipDrag.active)
            chipDrag.scenePos = scenePos
    }
    function endChipDrag(dropped) {
        if (!chipDrag.active)
            return
        const over = setlistPane.dropHover
        chipDrag.active = false
        if (dropped && over)
            vm.addFile(chipDrag.fileId)
    }

    BusyIndicator {
        objectName: "editorSpinner"
        anchors.centerIn: parent
        running: visible
        visible: vm.state === SetlistEditorViewModel.Loading
    }

    Label {
        objectName: "editorError"
        anchors.centerIn: parent
        visible: vm.state === SetlistEditorViewModel.Error
        text: "Error: " + vm.errorMessage
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        width: Math.min(parent.width - 48, 560)
        horizontalAlignment: Text.AlignHCenter
        color: Theme.error
    }

    RowLayout {
        objectName: "editorPanes"
        anchors.fill: parent
        visible: page.ready
        spacing: 0

        SetlistSourcePane {
            id: sourcePane
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            viewModel: vm
            onAddRequested: fileId => vm.addFile(fileId)
            onDragStarted: (fileId, name, scenePos, grab) => page.startChipDrag(fileId, name, scenePos, grab)
            onDragMoved: scenePos => page.moveChipDrag(scenePos)
            onDragEnded: dropped => page.endChipDrag(dropped)
        }
        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: Theme.outlineVariant
        }
        SetlistOrderPane {
            id: setlistPane
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            entries: vm.entries
            dropHover: chipDrag.active
                       && setlistPane.contains(setlistPane.mapFromItem(null, chipDrag.scenePos.x, chipDrag.scenePos.y))
            onReorderRequested: (from, to) => vm.reorder(from, to)
            onRemoveRequested: itemId => vm.removeItem(itemId)
        }
    }

    // The dragged chart, above both panes.
    Rectangle {
        id: chip
        objectName: "editorDragChip"
        parent: page.contentItem
        z: 100
        visible: chipDrag.active
        readonly property point local: parent ? parent.mapFromItem(null, chipDrag.scenePos.x, chipDrag.scenePos.y)
                                              : Qt.point(0, 0)
        x: local.x - chipDrag.grab.x
        y: local.y - chipDrag.grab.y
        width: Math.min(chipRow.implicitWidth + 28, 360)
        height: 40
        radius: 8
        color: Theme.secondaryContainer
        border.width: 1
        border.color: Theme.outline
        RowLayout {
            id: chipRow
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 16
            spacing: 8
            Icon { name: "library_music"; size: 18; color: Theme.onSecondaryContainer }
            Label {
                Layout.fillWidth: true
                text: chipDrag.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 14
                color: Theme.onSecondaryContainer
            }
        }
    }
}
