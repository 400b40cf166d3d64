// The chrome of the full-screen reader: the chart fills the area, a top bar
// and an optional bottom bar slide in over it and hide themselves.
// The content reaches the shell through ReaderNotifications.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

Item {
    id: shell
    objectName: "readerOverlayShell"

    property string title
    property bool pinned: false
    // The button at the start of the top bar; "menu" opens the drawer.
    property string leading: "menu"
    // Read again at every start of the wait.
    property int autoHideSeconds: AppSettings.controlsAutoHideSeconds
    // Top-bar actions (a row of buttons) and the bottom bar; either may be left out.
    property Component actions: null
    property Component bottomBar: null
    default property alias content: contentHost.data

    readonly property alias controller: ctrl
    readonly property bool barsVisible: ctrl.barsVisible
    readonly property bool fullScreen: ctrl.fullScreen

    // The leading "Menu" button was pressed.
    signal menuRequested()
    // The keyboard goes back to the chart (Escape in a bar, or the bars went
    // away with the focus in them): the reader hands it to its page view.
    signal keysReturned()

    // The bars' controls that Tab reaches, in the order they stand: the top
    // bar from its start, then the bottom bar.
    function _tabStops() {
        const stops = []
        const walk = (item) => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (!child.visible)
                    continue
                if (child.activeFocusOnTab && child.enabled)
                    stops.push(child)
                else
                    walk(child)
            }
        }
        walk(topBar)
        walk(bottomSheet)
        return stops
    }
    function _barHoldsKeys() {
        const w = shell.Window.window
        for (let p = w ? w.activeFocusItem : null; p; p = p.parent) {
            if (p === topBar || p === bottomSheet)
                return true
        }
        return false
    }
    // Tab and Backtab: from the chart they show the bars (as a tap in the
    // middle does) and go to their first (last) control; inside the bars they
    // go round them, each move giving the bars their full time again.
    function _tab(forward) {
        const wasShown = ctrl.barsVisible
        if (!wasShown)
            ctrl.toggleControls()
        const stops = _tabStops()
        if (stops.length === 0)
            return false
        const w = shell.Window.window
        const at = _barHoldsKeys() ? stops.indexOf(w.activeFocusItem) : -1
        const next = at < 0 ? (forward ? 0 : stops.length - 1)
                            : (at + (forward ? 1 : stops.length - 1)) % stops.length
        stops[next].forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        if (wasShown)
            ctrl.keyboardMovedInBars()
        return true
    }
    Keys.onPressed: (event) => {
        const plain = (event.modifiers & ~Qt.ShiftModifier) === Qt.NoModifier
        if (plain && (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab))
            event.accepted = _tab(event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier))
        else if (event.key === Qt.Key_Escape && event.modifiers === Qt.NoModifier && _barHoldsKeys()) {
            shell.keysReturned()
            event.accepted = true
        }
    }
    Connections {
        target: ctrl
        function onBarsVisibleChanged() {
            if (!ctrl.barsVisible && shell._barHoldsKeys())
                shell.keysReturned()
        }
    }

    // For the bars' menus and pickers: they call this when they open.
    function noteMenuInteraction() { ctrl.noteMenuInteraction() }

    clip: true

    // While a reader is on screen the display stays on (when the user wants it).
    ScreenAwakeRequest {
        objectName: "readerScreenAwake"
    }

    ReaderOverlayController {
        id: ctrl
        objectName: "readerOverlayController"
        pinned: shell.pinned
        autoHideSeconds: shell.autoHideSeconds
        shellItem: shell
        // The ensemble's reader keeps its shell hidden while it loads.
        shown: shell.visible
        pointerOnBars: topHover.hovered || bottomHover.hovered
    }
    Component.onCompleted: ctrl.start()

    // How far the bars are in, from 0 (hidden) to 1. Only showing and hiding
    // slide; a resize of the window puts the bars in their place at once (a
    // bottom bar that slid with a resize crossed the page and caught taps
    // meant for the top bar).
    property real _barsIn: ctrl.barsVisible ? 1 : 0
    Behavior on _barsIn { NumberAnimation { duration: Theme.animations ? 220 : 0; easing.type: Easing.OutCubic } }

    // The pages repaint on their own; the bars slide over them.
    Item {
        id: contentHost
        objectName: "readerContentHost"
        anchors.fill: parent
    }

    Rectangle {
        id: topBar
        objectName: "readerTopBar"
        width: shell.width
        height: 57
        y: -height * (1 - shell._barsIn)
        // At once when shown: Tab goes into a bar that has only begun to slide in.
        visible: shell._barsIn > 0 || ctrl.barsVisible
        color: Theme.surface

        // Taps on the bar never fall through to the page below.
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }
        // Also over the bar's buttons.
        HoverHandler { id: topHover }

        RowLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            height: 56
            spacing: 4

            ReaderBarButton {
                objectName: "readerMenuButton"
                visible: shell.leading === "menu"
                iconName: "menu"
                tooltip: "Menu"
                onClicked: {
                    ctrl.leadingPressed()
                    shell.menuRequested()
                }
            }
            Label {
                objectName: "readerTitle"
                Layout.fillWidth: true
                Layout.leftMargin: 8
                text: shell.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                font.weight: Font.Medium
                color: Theme.onSurface
            }
            Loader {
                objectName: "readerActions"
                sourceComponent: shell.actions
                Layout.alignment: Qt.AlignVCenter
            }
            ReaderBarButton {
                objectName: "readerFullScreenButton"
                iconName: ctrl.fullScreen ? "fullscreen_exit" : "fullscreen"
                tooltip: ctrl.fullScreen ? "Exit full screen" : "Enter full screen"
                onClicked: ctrl.toggleFullScreen()
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.outlineVariant
        }
    }

    Rectangle {
        id: bottomSheet
        objectName: "readerBottomBar"
        width: shell.width
        height: bottomLoader.item ? bottomLoader.item.implicitHeight + 1 + 24 : 0
        y: shell.height - height * shell._barsIn
        visible: bottomLoader.item !== null && (shell._barsIn > 0 || ctrl.barsVisible)
        color: Theme.surface

        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }
        HoverHandler { id: bottomHover }

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.outlineVariant
        }
        Loader {
            id: bottomLoader
            sourceComponent: shell.bottomBar
            x: 16
            y: 1 + 12
            width: parent.width - 32
        }
    }
}
