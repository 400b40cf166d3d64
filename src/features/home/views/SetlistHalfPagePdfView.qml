// "Half page": the upper half of the reader shows the top half of a page and
// the lower half the bottom half of a page; each turn moves half a page, so
// the top of the next page is there while the bottom of this one is played.
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tambrel

FocusScope {
    id: root
    objectName: "setlistHalfPagePdfView"

    property int count: 1
    property ChartLoader loader
    property int initialIndex: 0
    // The reader's position; without one the view keeps its own from initialIndex.
    property ReaderPosition position: null
    property var chartKeys: []
    readonly property alias controller: controller
    readonly property alias viewState: viewState

    signal indexChanged(int index)
    signal readerToggleControlsNotification()
    signal readerUserInteractionNotification()

    focus: true
    // A turn key that comes while neither the pages nor the notice hold the
    // focus turns all the same.
    Keys.onPressed: (event) => zones.strayKeyPressed(event, () => viewState.keyPressed(event.key, event.isAutoRepeat))
    Keys.onReleased: (event) => zones.strayKeyReleased(event, () => viewState.keyReleased(event.key))

    function showChart(index) { viewState.showChart(index) }

    function takeFocus() { zones.takeFocus() }

    ReaderLoadController {
        id: controller
        loader: root.loader
        count: root.count
        position: root.position
        initialIndex: root.initialIndex
        chartKeys: root.chartKeys
        sourcePrefix: "halfpage-"
        onIndexMoved: (index) => root.indexChanged(index)
    }

    SetlistHalfPagePdfViewState {
        id: viewState
        controller: controller
        viewWidth: root.width
        viewHeight: root.height
        devicePixelRatio: Screen.devicePixelRatio
        onReaderToggleControlsNotification: root.readerToggleControlsNotification()
        onReaderUserInteractionNotification: root.readerUserInteractionNotification()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
    }

    readonly property bool documentOpen: controller.status === ReaderLoadController.Ready
                                         && controller.document !== null
                                         && controller.document.status === PdfDocumentRef.Ready

    // One half of a page: nothing for a page the document lacks or a slot without size.
    component HalfPage: HalfPageClip {
        id: half
        property int pageIndex: 0
        readonly property var pageSize: controller.document && pageIndex >= 0
                                        && pageIndex < viewState.pageCount
                                        ? controller.document.pageSizes[pageIndex] : undefined
        readonly property var geometry: pageSize && pageSize.width > 0
                                        ? HalfPageMath.fit(pageSize.height / pageSize.width, root.height / 2, root.width)
                                        : HalfPageMath.fit(0, 0, 0)
        pageWidth: geometry.width
        pageHeight: geometry.height
        PdfPageItem {
            objectName: half.topHalf ? "halfPageUpperPage" : "halfPageLowerPage"
            anchors.fill: parent
            document: controller.document
            pageIndex: half.pageIndex
        }
    }

    Item {
        id: halves
        objectName: "halfPageHalves"
        anchors.fill: parent
        visible: root.documentOpen
        focus: controller.status !== ReaderLoadController.Unavailable

        Keys.onPressed: (event) => {
            if (TurnKeys.pageViewDirection(event.key) !== TurnKeys.None && !halves.activeFocus)
                halves.forceActiveFocus()
            event.accepted = viewState.keyPressed(event.key, event.isAutoRepeat)
        }
        Keys.onReleased: (event) => { event.accepted = viewState.keyReleased(event.key) }

        HalfPageSplit {
            anchors.fill: parent
            divider: viewState.divider
            dividerColor: Theme.outlineVariant
            thickness: 2
            upper: HalfPage { topHalf: true; pageIndex: viewState.topPage }
            lower: HalfPage { topHalf: false; pageIndex: viewState.bottomPage }
        }

        // One gesture, one action: a tap turns or toggles when it is released
        // as a tap; a press that becomes a drag or a fling turns by its speed alone.
        ReaderGestureArea {
            objectName: "halfPageGestures"
            anchors.fill: parent
            onTapped: (x, y) => viewState.tap(x, y)
            onDragStarted: viewState.dragStarted()
            onDragEnded: (velocity) => viewState.dragEnded(velocity)
        }
    }

    BusyIndicator {
        objectName: "halfPageSpinner"
        anchors.centerIn: parent
        running: visible
        visible: controller.status === ReaderLoadController.Loading
                 || (controller.status === ReaderLoadController.Ready && !root.documentOpen)
    }

    UnavailableChartSlot {
        id: zones
        controller: root.controller
        pages: halves
        onPreviousRequested: viewState.goToPrevFile()
        onNextRequested: viewState.goToNextFile()
        onReaderToggleControlsNotification: root.readerToggleControlsNotification()
    }
}
