// Keeps the reader usable around an unavailable chart: chevrons, the left and
// right thirds and the turn keys move between charts, the middle third shows or
// hides the reader's bars.
import QtQuick
import QtQuick.Controls
import Tambrel

FocusScope {
    id: root
    objectName: "chartTurnZones"

    required property chartNotice notice
    property bool retryAvailable: false
    property bool retrying: false
    property bool hasPrevious: false
    property bool hasNext: false

    signal previousRequested()
    signal nextRequested()
    signal retryRequested()
    signal readerToggleControlsNotification()

    focus: true
    // An open drawer, menu or dialog keeps the keys.
    Component.onCompleted: if (!ScreenKit.popupHoldsKeys(root)) forceActiveFocus()

    // Below the notice and the buttons: a press on a button is that button's alone.
    MouseArea {
        objectName: "chartTurnZonesArea"
        anchors.fill: parent
        onPressed: (mouse) => {
            const w = width
            mouse.accepted = false // lets the press through to what lies below
            if (w <= 0)
                return
            const f = Math.max(0, Math.min(1, mouse.x / w))
            if (f <= 1 / 3) {
                if (root.hasPrevious)
                    root.previousRequested()
            } else if (f >= 2 / 3) {
                if (root.hasNext)
                    root.nextRequested()
            } else {
                root.readerToggleControlsNotification()
            }
        }
    }

    ChartUnavailableView {
        anchors.fill: parent
        // Holds the focus inside the zones, whose keys it passes up to them:
        // a focus scope with nothing focused inside counts as bare, and the
        // window's fallback would take the keys from it.
        focus: true
        notice: root.notice
        retryAvailable: root.retryAvailable
        retrying: root.retrying
        onRetryRequested: root.retryRequested()
    }

    component Chevron: ToolButton {
        property string glyph
        property string tip
        anchors.verticalCenter: parent.verticalCenter
        width: 48
        height: 48
        focusPolicy: Qt.NoFocus
        ToolTip.visible: hovered
        ToolTip.text: tip
        contentItem: Icon { name: glyph; size: 32 }
    }
    Chevron {
        objectName: "previousChartButton"
        visible: root.hasPrevious
        x: 8
        glyph: "chevron_left"
        tip: "Previous chart"
        onClicked: root.previousRequested()
    }
    Chevron {
        objectName: "nextChartButton"
        visible: root.hasNext
        x: root.width - width - 8
        glyph: "chevron_right"
        tip: "Next chart"
        onClicked: root.nextRequested()
    }

    // Also for a key that reached the view around the zones before they took the focus.
    function handleKey(event) {
        const direction = TurnKeys.zoneDirection(event.key)
        event.accepted = false
        if (direction === TurnKeys.None || event.isAutoRepeat)
            return
        if (direction === TurnKeys.Forward && root.hasNext) {
            root.nextRequested()
            event.accepted = true
        } else if (direction === TurnKeys.Back && root.hasPrevious) {
            root.previousRequested()
            event.accepted = true
        }
    }
    Keys.onPressed: (event) => handleKey(event)
}
