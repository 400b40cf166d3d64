// One PDF file of an ensemble title on a page of its own (pushed by the
// title detail page): the pages one under another, with zoom (buttons,
// Ctrl + wheel, pinch) and scrolling.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

AppScaffold {
    id: page
    objectName: "serverPdfViewerPage"

    property string fileId
    property string name: "Part"
    property string blobSha
    readonly property alias viewerState: st

    title: name
    isSubPage: true

    ServerPdfViewerState {
        id: st
        fileId: page.fileId
        blobSha: page.blobSha
    }
    Component.onCompleted: st.start()

    readonly property PdfDocumentRef document: st.document
    readonly property bool failedToOpen: document !== null && document.status === PdfDocumentRef.Failed
    property real zoom: 1.0
    function setZoom(value) { zoom = Math.max(0.5, Math.min(4.0, value)) }

    ErrorState {
        objectName: "serverPdfError"
        anchors.fill: parent
        visible: st.state === ScreenKind.Error || page.failedToOpen
        title: "Couldn't open this chart"
        errorMessage: st.state === ScreenKind.Error ? st.errorMessage
                    : page.failedToOpen ? "This file is not a PDF that can be shown." : ""
        errorKind: st.state === ScreenKind.Error ? st.errorKind : ScreenKind.GenericFailure
        onRetry: st.retry()
    }

    BusyIndicator {
        objectName: "serverPdfSpinner"
        anchors.centerIn: parent
        running: visible
        visible: st.state !== ScreenKind.Error && (page.document === null || page.document.status === PdfDocumentRef.Opening)
    }

    ListView {
        id: pages
        objectName: "serverPdfPages"
        anchors.fill: parent
        visible: page.document !== null && page.document.status === PdfDocumentRef.Ready
        clip: true
        spacing: 12
        topMargin: 12
        bottomMargin: 12
        model: visible ? page.document.pageCount : 0
        readonly property real pageWidth: Math.min(width - 32, 1000) * page.zoom
        contentWidth: Math.max(width, pageWidth + 32)
        flickableDirection: Flickable.HorizontalAndVerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        ScrollBar.horizontal: ScrollBar {}

        delegate: Rectangle {
            required property int index
            readonly property size pagePoints: page.document && index < page.document.pageSizes.length
                                               ? page.document.pageSizes[index] : Qt.size(595, 842)
            x: Math.max(16, (pages.contentWidth - width) / 2)
            width: pages.pageWidth
            height: width * pagePoints.height / Math.max(1, pagePoints.width)
            color: "white"
            border.width: 1
            border.color: Theme.outlineVariant
            PdfPageItem {
                objectName: "serverPdfPage"
                anchors.fill: parent
                document: page.document
                pageIndex: parent.index
            }
        }

        PinchHandler {
            target: null
            property real startZoom: 1
            onActiveChanged: if (active) startZoom = page.zoom
            onActiveScaleChanged: page.setZoom(startZoom * activeScale)
        }
        WheelHandler {
            acceptedModifiers: Qt.ControlModifier
            target: null
            onWheel: (event) => page.setZoom(page.zoom * (event.angleDelta.y > 0 ? 1.1 : 1 / 1.1))
        }
    }

    Row {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        spacing: 8
        visible: pages.visible
        KitIconButton {
            objectName: "serverPdfZoomOut"
            iconName: "zoom_out"
            tooltip: "Zoom out"
            onClicked: page.setZoom(page.zoom / 1.25)
        }
        KitIconButton {
            objectName: "serverPdfZoomIn"
            iconName: "zoom_in"
            tooltip: "Zoom in"
            onClicked: page.setZoom(page.zoom * 1.25)
        }
    }
}
