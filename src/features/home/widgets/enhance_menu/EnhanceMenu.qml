// The optimisation button of the reader's toolbar and its dialog "Easier to
// read". The wand tells whether the cleaned-up copy is showing, pulses once
// per chart when the advisor suggests cleaning, and turns into a spinner while
// any copy is being built.
//
// Use:
//   EnhanceMenu {
//       reader: vm.reader         // the ReaderCore whose chart on screen it works on
//       active: true              // false: a button without action, no stored state read
//       reducedMotion: SystemAppearance.reducedMotion   // true: never pulses
//       onOpening: ...            // just before the dialog opens
//   }
// The reader gives the chart's key (chartKey) and where its SHA, database and
// bytes are (ReaderCore::chartSource).
// objectNames: "enhanceWand", "optimiseDialog", "optimiseSentence", "tile-original",
// "tile-cleaned" (with its check mark "<tile>Check"), "optimiseAdvanced", "op-deskew",
// "op-whiten", "op-contrast", "op-trim", "optimiseDone".
// The dialog holds the keyboard while it is open: Tab walks its tiles,
// "Advanced", the switches and "Done", each marked by the focus ring; Enter
// or Space on a tile or "Advanced" is a tap, Space turns a switch, and Escape
// closes it as "Done" does.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Item {
    id: menu
    objectName: "enhanceMenu"

    property ReaderCore reader: null
    readonly property string chartKey: st.chartKey
    property bool active: true
    property bool reducedMotion: false
    readonly property alias menuState: st
    readonly property alias dialog: dialog
    signal opening()

    implicitWidth: 48
    implicitHeight: 48

    EnhanceMenuState {
        id: st
        reader: menu.reader
        active: menu.active
        onOpening: menu.opening()
        onChanged: menu._maybeAttract()
        onLoadedKeyGenerationChanged: {
            pulse.stop()
            wand.iconOpacity = 1
        }
    }

    function _maybeAttract() {
        if (!st.takeAttract() || !menu.visible)
            return
        if (!menu.reducedMotion && Theme.animations)
            pulse.restart()
    }

    function openDialog() {
        const ds = st.createDialogState()
        if (!ds)
            return
        dialog.ds = ds
        dialog.advancedExpanded = false
        dialog.open()
        ds.start()
    }

    ToolButton {
        id: wand
        objectName: "enhanceWand"
        property real iconOpacity: 1
        anchors.fill: parent
        // Tab reaches it; a click leaves the keyboard focus with the pages.
        focusPolicy: Qt.TabFocus
        enabled: st.hasAction
        hoverEnabled: true
        Accessible.name: st.tooltip
        // Not behind the dialog it opened.
        ToolTip.visible: hovered && !pressed && !dialog.visible
        ToolTip.delay: 600
        ToolTip.text: st.tooltip
        onClicked: menu.openDialog()

        background: Rectangle {
            implicitWidth: 40
            implicitHeight: 40
            width: 40
            height: 40
            anchors.centerIn: parent
            radius: 20
            color: "transparent"
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: Theme.onSurface
                opacity: wand.down ? 0.12 : wand.hovered ? 0.08 : wand.visualFocus ? 0.12 : 0
            }
            FocusRing {
                objectName: "focusRing"
                shown: wand.visualFocus
            }
        }

        contentItem: Item {
            Icon {
                id: wandIcon
                objectName: "enhanceWandGlyph"
                anchors.centerIn: parent
                visible: !st.building
                name: st.iconName
                color: st.highlighted ? Theme.primary : Theme.onSurface
                opacity: wand.iconOpacity
            }
            Rectangle {
                objectName: "enhanceCheckBadge"
                visible: st.checkBadge
                width: 13
                height: 13
                radius: 6.5
                color: Theme.primary
                border.width: 1.5
                border.color: Theme.surface
                x: wandIcon.x + wandIcon.width - 9
                y: wandIcon.y + wandIcon.height - 9
                Icon {
                    anchors.centerIn: parent
                    name: "check"
                    size: 8
                    color: Theme.onPrimary
                }
            }
            BusyIndicator {
                objectName: "enhanceSpinner"
                anchors.centerIn: parent
                visible: st.building
                running: visible
                width: 22
                height: 22
                padding: 0
                Material.accent: Theme.primary
            }
        }
    }

    SequentialAnimation {
        id: pulse
        objectName: "enhanceWandPulse"
        loops: 3
        NumberAnimation { target: wand; property: "iconOpacity"; from: 1; to: 0.45; duration: 900; easing.type: Easing.InOutSine }
        NumberAnimation { target: wand; property: "iconOpacity"; from: 0.45; to: 1; duration: 900; easing.type: Easing.InOutSine }
        onStopped: wand.iconOpacity = 1
    }

    Dialog {
        id: dialog
        objectName: "optimiseDialog"
        property OptimiseDialogState ds: null
        property bool advancedExpanded: false
        readonly property bool busy: ds ? ds.building || ds.checking : false
        // Room around the content for the focus rings, which stand just
        // outside the tiles and rows (the content clips): taken from the
        // style's padding, so that everything stands where it would without.
        readonly property int ringRoom: 8

        parent: Overlay.overlay
        anchors.centerIn: parent
        padding: 24 - ringRoom
        topPadding: 20 - ringRoom
        modal: true
        focus: true
        title: "Easier to read"
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        Material.background: Theme.surfaceContainerHigh
        Material.foreground: Theme.onSurface
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.32) }
        onClosed: if (ds) ds.close()

        contentItem: Flickable {
            id: scroller
            // Holds the dialog's focus when it opens (it is no Tab stop and
            // shows no mark). The popup would send a Tab from there to the
            // footer, the first in its own order: from here Tab goes to the
            // first stop on screen and Backtab to the last, "Done".
            focus: true
            Keys.onPressed: event => {
                if (!scroller.activeFocus || (event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab))
                    return
                const forward = event.key === Qt.Key_Tab
                const next = scroller.nextItemInFocusChain(forward)
                if (next) {
                    next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                    event.accepted = true
                }
            }
            implicitWidth: contentWidth
            implicitHeight: Math.min(contentHeight, (dialog.parent ? dialog.parent.height : 600) - 200 + 2 * dialog.ringRoom)
            contentWidth: body.width + 2 * dialog.ringRoom
            contentHeight: body.implicitHeight + 2 * dialog.ringRoom
            clip: true
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            Behavior on implicitHeight { NumberAnimation { duration: Theme.animations ? 200 : 0; easing.type: Easing.OutCubic } }

            Column {
                id: body
                x: dialog.ringRoom
                y: dialog.ringRoom
                width: 340
                spacing: 0

                Label {
                    objectName: "optimiseSentence"
                    width: parent.width
                    visible: text !== ""
                    text: dialog.ds ? dialog.ds.sentence : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    color: Theme.onSurface
                }
                Item { width: 1; height: 16; visible: dialog.ds !== null && dialog.ds.sentence !== "" }

                Row {
                    spacing: 12
                    VersionTile {
                        objectName: "tile-original"
                        label: "Original"
                        selected: dialog.ds ? !dialog.ds.showingCleaned : false
                        showCheck: dialog.ds ? !dialog.ds.building : true
                        tileEnabled: !dialog.busy
                        preview: "original"
                        onTapped: dialog.ds.choose(0)
                    }
                    VersionTile {
                        readonly property string form: dialog.ds ? dialog.ds.cleanedTileForm : "ready"
                        objectName: "tile-cleaned"
                        label: form === "building" ? "Cleaning up…" : form === "failed" ? "Try again" : "Cleaned up"
                        preview: form === "building" ? "white" : form === "ready" ? "cleaned" : ""
                        selected: (form === "building" || form === "ready") && dialog.ds !== null && dialog.ds.showingCleaned
                        showCheck: form !== "building"
                        tileEnabled: form === "ready" || form === "failed"
                        overlay: form === "building" ? "spinner" : form === "checking" ? "hourglass_empty"
                                 : form === "failed" ? "refresh" : ""
                        onTapped: form === "failed" ? dialog.ds.check() : dialog.ds.choose(1)
                    }
                }
                Item { width: 1; height: 8 }

                ItemDelegate {
                    id: advanced
                    objectName: "optimiseAdvanced"
                    width: parent.width
                    leftPadding: 0
                    rightPadding: 0
                    focusPolicy: Qt.TabFocus
                    onClicked: dialog.advancedExpanded = !dialog.advancedExpanded
                    FocusRing {
                        gap: 6
                        shown: advanced.visualFocus
                    }
                    contentItem: RowLayout {
                        spacing: 8
                        Column {
                            Layout.fillWidth: true
                            Label { text: "Advanced"; font.pixelSize: 16; color: Theme.onSurface }
                            Label { text: "Which cleanups to apply"; font.pixelSize: 14; color: Theme.onSurfaceVariant }
                        }
                        Icon {
                            name: dialog.advancedExpanded ? "expand_less" : "expand_more"
                            color: Theme.onSurfaceVariant
                        }
                    }
                }

                Column {
                    width: parent.width
                    visible: dialog.advancedExpanded
                    OpRow { index: 0; key: "deskew"; ds: dialog.ds; title: "Straighten"; subtitle: "Correct a tilted scan" }
                    OpRow { index: 1; key: "whiten"; ds: dialog.ds; title: "Whiten background"; subtitle: "Turn yellowed or grey paper white" }
                    OpRow { index: 2; key: "contrast"; ds: dialog.ds; title: "Increase contrast"; subtitle: "Darken faded ink" }
                    OpRow { index: 3; key: "trim"; ds: dialog.ds; title: "Trim margins"; subtitle: "Crop blank borders so the music is bigger" }
                }
            }
        }

        footer: DialogButtons {
            KitButton {
                objectName: "optimiseDone"
                text: "Done"
                variant: "text"
                onClicked: dialog.close()
            }
        }
    }

    // One clean-up switch of "Advanced".
    component OpRow: RowLayout {
        id: row
        property int index
        property string key
        property string title
        property string subtitle
        property OptimiseDialogState ds: null
        width: parent ? parent.width : 340
        spacing: 8
        Column {
            Layout.fillWidth: true
            Label { text: row.title; font.pixelSize: 14; color: Theme.onSurface }
            Label {
                width: parent.width
                text: row.subtitle
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
        }
        KitSwitch {
            objectName: "op-" + row.key
            focusPolicy: Qt.TabFocus
            checked: row.ds ? row.ds[row.key] : true
            Material.accent: Theme.primary
            onToggled: row.ds.setOp(row.index, checked)
        }
    }

    // A version tile: the schematic page, an overlay, the selection ring and
    // check. A Tab stop while it takes taps, marked by the focus ring around
    // its box; Enter or Space is a tap.
    component VersionTile: Column {
        id: tile
        property string label
        property string preview   // "original" | "cleaned" | "white" | ""
        property string overlay   // an icon name, "spinner" or ""
        property bool selected: false
        property bool showCheck: true
        property bool tileEnabled: true
        signal tapped()

        spacing: 6
        enabled: tileEnabled
        activeFocusOnTab: true
        Accessible.role: Accessible.RadioButton
        Accessible.name: label
        Accessible.checked: selected
        Accessible.checkable: tileEnabled
        Keys.onPressed: event => {
            if (ScreenKit.isActivationKey(event.key, event.modifiers)) {
                event.accepted = true
                if (!event.isAutoRepeat)
                    tile.tapped()
            }
        }

        // The box clips its drawing; the focus ring stands outside it.
        Rectangle {
            width: box.width
            height: box.height
            radius: box.radius
            color: "transparent"
            FocusRing {
                shown: tile.activeFocus
            }
            Rectangle {
                id: box
                width: 160
                height: 120
                clip: true
                radius: 12
                color: Theme.surfaceContainerHighest
                opacity: tile.tileEnabled || tile.selected ? 1 : 0.6

                PageArt {
                    anchors.fill: parent
                    anchors.margins: 1
                    radius: box.radius - 1
                    visible: tile.preview === "original" || tile.preview === "cleaned"
                    cleaned: tile.preview === "cleaned"
                }
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 1
                    radius: box.radius - 1
                    visible: tile.preview === "white"
                    color: "white"
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: tile.overlay === "spinner"
                    running: visible
                    width: 28
                    height: 28
                    padding: 0
                    Material.accent: Theme.primary
                }
                Icon {
                    anchors.centerIn: parent
                    visible: tile.overlay !== "" && tile.overlay !== "spinner"
                    name: tile.overlay
                    size: 32
                    color: Theme.onSurfaceVariant
                }
                Rectangle {
                    objectName: tile.objectName + "Check"
                    visible: tile.selected && tile.showCheck
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: 6
                    width: 21
                    height: 21
                    radius: 10.5
                    color: Theme.primary
                    border.width: 1.5
                    border.color: Theme.surface
                    Icon {
                        anchors.centerIn: parent
                        name: "check"
                        size: 12
                        color: Theme.onPrimary
                    }
                }
                // The ring on top, so the page drawing never covers it.
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: "transparent"
                    border.width: tile.selected ? 3 : 1
                    border.color: tile.selected ? Theme.primary : Theme.outlineVariant
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: tile.tileEnabled
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: tile.tapped()
                }
            }
        }
        Label {
            width: box.width
            horizontalAlignment: Text.AlignHCenter
            text: tile.label
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: tile.selected ? Font.Medium : Font.Normal
            color: Theme.onSurface
        }
    }

    // The schematic page: two groups of six staff lines, on beige and tilted
    // for the original, straight on white for the cleaned-up copy.
    component PageArt: Rectangle {
        id: art
        property bool cleaned: false
        color: cleaned ? "white" : "#EAE3D2"
        Item {
            anchors.fill: parent
            rotation: art.cleaned ? 0 : -0.045 * 180 / Math.PI
            Repeater {
                model: 12
                Rectangle {
                    required property int index
                    x: art.width * 0.12
                    width: art.width * 0.76
                    height: Math.max(1, art.height * 0.02)
                    y: art.height * (index < 6 ? 0.22 : 0.58) + (index % 6) * art.height * 0.045 - height / 2
                    color: art.cleaned ? "#1A1A1A" : "#7A705C"
                    antialiasing: true
                }
            }
        }
    }
}
