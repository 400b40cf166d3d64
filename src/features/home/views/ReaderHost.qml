// The page view of a reader inside its overlay, with the optimising badge over
// it and the top bar's actions (the optimisation menu and the reading mode),
// read from the reader's core. Both readers host their chart this way, and
// the optimisation controls learn the chart on screen from the core alone;
// each reader passes whether the controls are offered and the object names
// its tests look for.
//
//   ReaderHost { id: host; reader: vm.reader; shell: shell; onVariantChosen: ... }
//   ReaderOverlayShell { id: shell; actions: host.actions; Loader { sourceComponent: host.body } }
import QtQuick
import Tambrel

QtObject {
    id: host

    required property ReaderCore reader
    // The overlay the page view sits in: its taps show and hide the bars, and
    // an open menu keeps them up.
    required property ReaderOverlayShell shell
    // Whether the optimisation and reading-mode menus are offered.
    property bool controlsEnabled: true
    property string prefix: "home"
    // The Loader of the page view, while the body stands.
    property Loader viewLoader: null

    // The reading-mode menu's choice.
    signal variantChosen(int variant)
    // A new page view stands.
    signal viewLoaded()

    // Hands the key focus to the page view on screen.
    function focusView() {
        const item = viewLoader ? viewLoader.item : null
        if (item && item.view && item.view.takeFocus)
            item.view.takeFocus()
    }

    // Escape in the overlay's bars, or the bars gone with the keys in them.
    readonly property Connections _keysBack: Connections {
        target: host.shell
        function onKeysReturned() { host.focusView() }
    }

    readonly property Component body: Component {
        FocusScope {
            focus: true
            // Keyed by the reader's view key: another one gets a fresh page
            // view that starts at the reader's chart, on its first page.
            Loader {
                id: readerLoader
                objectName: host.prefix + "Reader"
                anchors.fill: parent
                focus: true
                property string key: host.reader.viewKey
                onKeyChanged: {
                    sourceComponent = null
                    if (key !== "")
                        sourceComponent = readerView
                }
                Component.onCompleted: {
                    host.viewLoader = readerLoader
                    if (key !== "")
                        sourceComponent = readerView
                }
                Component.onDestruction: if (host.viewLoader === readerLoader) host.viewLoader = null
                onLoaded: host.viewLoaded()
            }
            // Top right, clear of the top bar (64 pixels): 8 pixels from the
            // top would put it under the bar's buttons. It takes no input, so
            // taps reach the page.
            OptimisingBadge {
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.topMargin: 64
                anchors.rightMargin: 12
                reader: host.reader
                flashDuration: 2000
            }
            Component {
                id: readerView
                SetlistPdfViewProxy {
                    objectName: host.prefix + "ReaderView"
                    variant: host.reader.variant
                    count: host.reader.count
                    names: host.reader.names
                    loader: host.reader.loader
                    position: host.reader.position
                    onReaderToggleControlsNotification: host.shell.controller.toggleControls()
                    onReaderUserInteractionNotification: host.shell.controller.userInteraction()
                }
            }
        }
    }

    readonly property Component actions: Component {
        Row {
            spacing: 4
            EnhanceMenu {
                reader: host.reader
                active: host.controlsEnabled
                reducedMotion: SystemAppearance.reducedMotion
                onOpening: host.shell.noteMenuInteraction()
            }
            PdfVariantMenu {
                objectName: host.prefix + "PdfVariantMenu"
                enabled: host.controlsEnabled
                current: host.reader.variant
                onSelected: (variant) => host.variantChosen(variant)
                onOpened: host.shell.noteMenuInteraction()
            }
        }
    }
}
