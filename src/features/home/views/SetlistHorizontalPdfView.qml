// "Full page": a chart page by page, or two pages side by side when the window
// is wide enough; each turn moves one page, without animation, and crosses into
// the neighbouring chart at a chart's first and last page.
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tambrel

FocusScope {
    id: root
    objectName: "setlistHorizontalPdfView"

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

    // The pages, or the turn zones of an unavailable chart, take the keys as
    // soon as they are shown.
    function takeFocus() { zones.takeFocus() }

    ReaderLoadController {
        id: controller
        loader: root.loader
        count: root.count
        position: root.position
        initialIndex: root.initialIndex
        chartKeys: root.chartKeys
        sourcePrefix: "setlist-"
        onIndexMoved: (index) => root.indexChanged(index)
    }

    SetlistHorizontalPdfViewState {
        id: viewState
        controller: controller
        windowWidth: root.Window.width
        windowHeight: root.Window.height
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

    Item {
        id: spread
        objectName: "fullPageSpread"
        anchors.fill: parent
        visible: controller.status === ReaderLoadController.Ready
        focus: controller.status !== ReaderLoadController.Unavailable

        Keys.onPressed: (event) => {
            if (TurnKeys.pageViewDirection(event.key) !== TurnKeys.None && !spread.activeFocus)
                spread.forceActiveFocus()
            event.accepted = viewState.keyPressed(event.key, event.isAutoRepeat)
        }
        Keys.onReleased: (event) => { event.accepted = viewState.keyReleased(event.key) }

        Row {
            PdfPageItem {
                id: leftPage
                objectName: "fullPageLeft"
                onDrawnChanged: if (drawn) root._chartDrawn = true
                document: controller.document
                pageIndex: viewState.leftPage
                width: viewState.pageBoxWidth
                height: spread.height
            }
            PdfPageItem {
                objectName: "fullPageRight"
                visible: viewState.rightPage >= 0
                document: controller.document
                pageIndex: viewState.rightPage
                width: visible ? viewState.pageBoxWidth : 0
                height: spread.height
            }
        }

        ReaderGestureArea {
            objectName: "fullPageGestures"
            anchors.fill: parent
            onTapped: (x, y) => viewState.tap(x, y)
            onDragStarted: viewState.dragStarted()
            onDragMoved: (dx) => viewState.dragMoved(dx)
            onDragEnded: (velocity) => viewState.dragEnded(velocity)
        }
    }

    // Until the chart's first page is drawn the reader says that it loads:
    // rendering a large scan takes a while after its document is open. Later
    // turns keep the page on screen and need no sign.
    property bool _chartDrawn: false
    Connections {
        target: controller
        // A page the renderer already held is drawn at once.
        function onStatusChanged() { root._chartDrawn = leftPage.drawn }
    }

    BusyIndicator {
        objectName: "fullPageSpinner"
        anchors.centerIn: parent
        running: visible
        visible: controller.status === ReaderLoadController.Loading
                 || (controller.status === ReaderLoadController.Ready && !root._chartDrawn)
    }

    UnavailableChartSlot {
        id: zones
        controller: root.controller
        pages: spread
        onPreviousRequested: viewState.goToPrevFile()
        onNextRequested: viewState.goToNextFile()
        onReaderToggleControlsNotification: root.readerToggleControlsNotification()
    }
}
