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
    readonly property bool ready: vm.state === ScreenKind.Content

    title: vm.state === ScreenKind.Error ? "Setlist" : "Edit: " + vm.setlistName
    showAppBar: vm.state !== ScreenKind.Loading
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

    BusyIndicator {
        objectName: "editorSpinner"
        anchors.centerIn: parent
        running: visible
        visible: vm.state === ScreenKind.Loading
    }

    Label {
        objectName: "editorError"
        anchors.centerIn: parent
        visible: vm.state === ScreenKind.Error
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
            onDragStarted: (fileId, name, scenePos, grab) => chip.start(fileId, name, scenePos, grab)
            onDragMoved: scenePos => chip.move(scenePos)
            onDragEnded: dropped => chip.end(dropped)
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
            dropHover: chip.overTarget
            onReorderRequested: (from, to) => vm.reorder(from, to)
            onRemoveRequested: (index, entry) => vm.removeItem(entry.itemId)
        }
    }

    // The dragged chart, above both panes.
    SetlistDragChip {
        id: chip
        parent: page.contentItem
        target: setlistPane
        onDropped: fileId => vm.addFile(fileId)
    }
}
