// The place of a page view's chart while the chart is unavailable: the turn
// zones with the notice, over the whole view. It also hands the keys over:
// to the zones while they show, to the view's `pages` otherwise, right after
// it is made and after every change of the controller's status, unless an
// open drawer, menu or dialog holds them (a sync that renews the view while
// the drawer is open leaves the keys in the drawer).
import QtQuick
import Tambrel

Loader {
    id: slot
    required property ReaderLoadController controller
    required property Item pages

    signal previousRequested()
    signal nextRequested()
    signal readerToggleControlsNotification()

    function takeFocus() {
        if (controller.status === ReaderLoadController.Unavailable && item)
            item.forceActiveFocus()
        else
            pages.forceActiveFocus()
    }
    // A key that reached the view itself: neither the pages nor the notice
    // held the focus (the pages hide while the next chart loads, and the
    // hand-over comes a moment after the chart). It goes where the hand-over
    // sends the keys, and the focus follows it; `pagesKey` is the pages' own
    // handling. Keys the pages or the notice passed on stay passed on.
    function strayKeyPressed(event, pagesKey) {
        event.accepted = false
        if (pages.activeFocus || (item && item.activeFocus))
            return
        if (controller.status === ReaderLoadController.Unavailable) {
            if (item)
                item.handleKey(event)
        } else {
            event.accepted = pagesKey()
        }
        if (event.accepted)
            _handOver()
    }
    function strayKeyReleased(event, pagesKey) {
        event.accepted = false
        if (pages.activeFocus || (item && item.activeFocus))
            return
        if (controller.status !== ReaderLoadController.Unavailable)
            event.accepted = pagesKey()
    }
    function _handOver() {
        if (!ScreenKit.popupHoldsKeys(slot))
            takeFocus()
    }
    Component.onCompleted: Qt.callLater(_handOver)
    Connections {
        target: slot.controller
        function onStatusChanged() { Qt.callLater(slot._handOver) }
    }

    anchors.fill: parent
    active: controller.status === ReaderLoadController.Unavailable
    focus: active
    sourceComponent: ChartTurnZones {
        notice: slot.controller.notice
        retryAvailable: slot.controller.retryAvailable
        retrying: slot.controller.retrying
        hasPrevious: slot.controller.hasPrevious
        hasNext: slot.controller.hasNext
        onPreviousRequested: slot.previousRequested()
        onNextRequested: slot.nextRequested()
        onRetryRequested: slot.controller.retry()
        onReaderToggleControlsNotification: slot.readerToggleControlsNotification()
    }
}
