// The "/ensembles/:id/titles/:titleId" page: one title of the ensemble with a
// PDF per part and the tacet marks, edited in the title assembly grid. Each
// load builds a fresh grid; a save sends what the grid staged, in order.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tambrel

AppScaffold {
    id: page
    objectName: "titleDetailPage"
    property string ensembleId
    property string titleId
    readonly property alias viewModel: vm

    title: vm.titleName
    isSubPage: true

    TitleDetailViewModel {
        id: vm
        objectName: "titleDetailViewModel"
        ensembleId: page.ensembleId
        titleId: page.titleId
        Component.onCompleted: start()
        onViewRequested: (fileId, name, blobSha) => {
            Qt.callLater(() => Router.pushPage("ensemble-server-pdf", "features/ensemble/views/ServerPdfViewerPage.qml",
                                               { fileId: fileId, name: name, blobSha: blobSha }))
        }
    }

    BusyIndicator {
        objectName: "titleDetailLoading"
        anchors.centerIn: parent
        visible: vm.state === ScreenKind.Loading
        running: visible
    }

    ErrorState {
        objectName: "titleDetailError"
        anchors.fill: parent
        visible: vm.state === ScreenKind.Error
        title: "Couldn't load this title"
        errorMessage: vm.errorMessage
        errorKind: vm.errorKind
        onRetry: vm.retry()
    }

    Label {
        objectName: "titleDetailNoParts"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        visible: vm.state === ScreenKind.Content && !vm.hasParts
        text: "This ensemble has no parts yet. Add parts first."
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        font.pixelSize: 16
        color: Theme.onSurfaceVariant
    }

    // A fresh grid for every load (its key is the load's generation).
    Loader {
        id: gridLoader
        anchors.fill: parent
        visible: vm.state === ScreenKind.Content && vm.hasParts
        active: vm.grid !== null && vm.hasParts && vm.state !== ScreenKind.Error
        property int key: vm.generation
        onKeyChanged: { active = false; active = Qt.binding(() => vm.grid !== null && vm.hasParts && vm.state !== ScreenKind.Error) }
        sourceComponent: TitleAssemblyGrid {
            objectName: "assembly-" + vm.generation
            gridState: vm.grid
            onPreviewRequested: (fileId, partName) => {
                const doc = gridState.previewDocument(fileId)
                if (doc)
                    Qt.callLater(() => Router.pushPage("staged-pdf-preview",
                                                       "features/ensemble/import/StagedPdfPreviewPage.qml",
                                                       { partName: partName, document: doc }))
            }
        }
    }
}
