// "Scroll": one chart at a time as a column of its pages, fit to width or
// zoomed out, moved through in steps by the turn keys and taps, with bands
// above the first and below the last page that lead to the neighbouring charts.
import QtQuick
import QtQuick.Controls
import Tambrel

FocusScope {
    id: root
    objectName: "setlistVerticalPdfView"

    property int count: 1
    property var names: []
    property ChartLoader loader
    property int initialIndex: 0
    // The reader's position; without one the view keeps its own from initialIndex.
    property ReaderPosition position: null
    property var chartKeys: []
    readonly property alias controller: controller
    readonly property alias viewState: viewState
    readonly property alias flickable: flick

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

    // Whether a point of the window lies on one of the band buttons.
    function hitsFileButton(sceneX, sceneY) {
        for (const button of [prevButton, nextButton]) {
            if (!button.visible || button.width <= 0)
                continue
            const p = button.mapFromItem(null, sceneX, sceneY)
            if (p.x >= 0 && p.x < button.width && p.y >= 0 && p.y < button.height)
                return true
        }
        return false
    }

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

    SetlistVerticalPdfViewState {
        id: viewState
        controller: controller
        flickable: flick
        viewWidth: root.width
        viewHeight: root.height
        onReaderToggleControlsNotification: root.readerToggleControlsNotification()
        onReaderUserInteractionNotification: root.readerUserInteractionNotification()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.surfaceContainerLow
    }

    ReaderPointerListener {
        id: pointer
        objectName: "scrollPointer"
        anchors.fill: parent
        visible: controller.status === ReaderLoadController.Ready
        focus: controller.status !== ReaderLoadController.Unavailable

        onPointerDown: if (!pointer.activeFocus) pointer.forceActiveFocus()
        onTapped: (x, y, sceneX, sceneY) => {
            if (!root.hitsFileButton(sceneX, sceneY))
                viewState.tap(x, y)
        }
        onSwiped: (dx, dy) => viewState.swipe(dx, dy)

        Keys.onPressed: (event) => {
            if (TurnKeys.pageViewDirection(event.key) !== TurnKeys.None && !pointer.activeFocus)
                pointer.forceActiveFocus()
            event.accepted = viewState.keyPressed(event.key, event.isAutoRepeat)
        }
        Keys.onReleased: (event) => { event.accepted = viewState.keyReleased(event.key) }

        Flickable {
            id: flick
            objectName: "scrollFlickable"
            anchors.fill: parent
            clip: true
            interactive: viewState.laidOut
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: width
            contentHeight: viewState.documentHeight * viewState.zoom
            // A press that becomes a pan or a fling is that and nothing else.
            onDraggingChanged: if (dragging) { pointer.contentMoved(); viewState.interactionStarted() }
            onFlickingChanged: if (flicking) pointer.contentMoved()
            onMovementStarted: viewState.interactionStarted()
            onMovementEnded: viewState.interactionEnded()

            // Ctrl and the wheel zoom through the zoom stops. The handler
            // belongs to the flickable, which is offered the wheel before the
            // items around it and would otherwise scroll by it; without Ctrl
            // the handler lets the wheel pass and the flickable scrolls.
            WheelHandler {
                objectName: "scrollZoomWheel"
                target: null
                acceptedModifiers: Qt.ControlModifier
                onWheel: (event) => {
                    if (event.angleDelta.y === 0)
                        return
                    const p = pointer.mapFromItem(null, point.scenePosition.x, point.scenePosition.y)
                    viewState.zoomStep(event.angleDelta.y > 0 ? 1 : -1, p.x, p.y)
                }
            }

            Repeater {
                model: viewState.laidOut ? viewState.pageRects : []
                delegate: Item {
                    id: slot
                    required property rect modelData
                    required property int index
                    x: viewState.contentOffsetX + modelData.x * viewState.zoom
                    y: modelData.y * viewState.zoom
                    width: modelData.width * viewState.zoom
                    height: modelData.height * viewState.zoom
                    // Pages within a view's height of the viewport keep their images.
                    readonly property bool inView: y + height > flick.contentY && y < flick.contentY + flick.height
                    readonly property bool near: y + height > flick.contentY - flick.height
                                                 && y < flick.contentY + 2 * flick.height

                    // The sheet under the page while it is drawn.
                    Rectangle {
                        anchors.fill: parent
                        color: "white"
                        visible: !page.drawn
                    }
                    PdfPageItem {
                        id: page
                        objectName: "scrollPage" + slot.index
                        anchors.fill: parent
                        document: controller.document
                        pageIndex: slot.index
                        active: slot.near
                        urgent: slot.inView
                        frozen: viewState.zooming
                        tiled: true
                    }
                }
            }
        }

        // A pinch zooms through the zoom stops (Ctrl and the wheel too: see
        // the flickable).
        PinchHandler {
            id: pinch
            target: null
            property real startZoom: 1
            onActiveChanged: {
                if (active) {
                    startZoom = viewState.zoom
                    pointer.contentMoved()
                    viewState.interactionStarted()
                } else {
                    viewState.interactionEnded()
                }
            }
            onActiveScaleChanged: if (active) viewState.zoomTo(startZoom * activeScale, centroid.position.x,
                                                                centroid.position.y)
        }

        // The band buttons ride with the document, above the pages.
        Item {
            anchors.fill: parent
            clip: true
            visible: viewState.laidOut

            KitButton {
                id: prevButton
                objectName: "headerPrevBtn"
                readonly property real edge: viewState.headerBand * viewState.zoom - flick.contentY
                variant: "outlined"
                iconName: "arrow_upward"
                focusPolicy: Qt.NoFocus
                text: "Open previous: " + (root.names[controller.currentIndex - 1] ?? "")
                width: Math.min(implicitWidth, parent.width - 32)
                anchors.horizontalCenter: parent.horizontalCenter
                y: edge - 4 - height
                visible: controller.hasPrevious && viewState.headerBand > 0 && edge > 0 && edge < parent.height + 64
                onClicked: viewState.goPrev()
            }
            KitButton {
                id: nextButton
                objectName: "footerNextBtn"
                readonly property real edge: (viewState.documentHeight - viewState.footerBand) * viewState.zoom
                                             - flick.contentY
                variant: "filled"
                iconName: "arrow_downward"
                focusPolicy: Qt.NoFocus
                text: "Open next: " + (root.names[controller.currentIndex + 1] ?? "")
                width: Math.min(implicitWidth, parent.width - 32)
                anchors.horizontalCenter: parent.horizontalCenter
                y: edge + 4
                visible: controller.hasNext && viewState.footerBand > 0 && edge > -64 && edge < parent.height
                onClicked: viewState.goNext()
            }
        }
    }

    BusyIndicator {
        objectName: "scrollSpinner"
        anchors.centerIn: parent
        running: visible
        visible: controller.status === ReaderLoadController.Loading
                 || (controller.status === ReaderLoadController.Ready && !viewState.laidOut)
    }

    UnavailableChartSlot {
        id: zones
        controller: root.controller
        pages: pointer
        onPreviousRequested: viewState.goPrev()
        onNextRequested: viewState.goNext()
        onReaderToggleControlsNotification: root.readerToggleControlsNotification()
    }
}
