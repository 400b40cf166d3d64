// The member's reader of one ensemble: the member's own part of each title,
// chart after chart, from the ensemble's offline cache, in the reader's
// overlay with the Setlist, Chart and Part fields. The body of "/" in an
// ensemble context.
import QtQuick
import QtQuick.Controls
import Tambrel

Item {
    id: root
    objectName: "ensembleReaderBody"

    property string ensembleId
    property string ensembleName
    readonly property alias viewModel: vm
    // The leading "Menu" button: the host opens its drawer.
    signal menuRequested()
    // The host's page came in (a page transition hands the focus to the page):
    // the turn keys, and the page-turn pedals that send them, belong to the
    // chart on screen.
    signal focusRequested()
    // Once asked, every page view made later (the first load ends after the
    // page came in; a sync or a jump starts a new one) takes the focus too,
    // unless the user has moved it to something else meanwhile.
    property bool _focusWanted: false
    onFocusRequested: _focusWanted = true
    // Called later: the page view of that moment, if one still stands.
    function _takeFocus() {
        const loader = host.viewLoader
        const item = loader ? loader.item : null
        if (!item || !root._focusIsOurs())
            return
        if (item.view && item.view.takeFocus)
            item.view.takeFocus()
        else
            item.forceActiveFocus()
    }
    function _focusIsOurs() {
        const w = root.Window.window
        const f = w ? w.activeFocusItem : null
        // The window's fallback holds the focus that nothing else has.
        if (!f || f === w.contentItem || f.objectName === "focusFallback")
            return true
        for (let p = f; p; p = p.parent)
            if (p === root)
                return true
        for (let q = root; q; q = q.parent)
            if (q === f)
                return true
        return false
    }

    EnsembleReaderViewModel {
        id: vm
        objectName: "ensembleReaderViewModel"
        ensembleId: root.ensembleId
        ensembleName: root.ensembleName
    }
    Component.onCompleted: vm.start()

    // A new generation (source, jump, part, mode, sync) starts a fresh page
    // view at the reader's chart, on its first page.
    ReaderHost {
        id: host
        reader: vm.reader
        shell: shell
        prefix: "ensemble"
        onVariantChosen: (variant) => vm.setVariant(variant)
        // The view inside binds once the item stands: look after that.
        onViewLoaded: if (root._focusWanted) Qt.callLater(root._takeFocus)
    }
    Connections {
        target: root
        function onFocusRequested() { host.focusView() }
    }

    BusyIndicator {
        objectName: "ensembleReaderSpinner"
        anchors.centerIn: parent
        running: visible
        visible: vm.state === ScreenKind.Loading
    }

    ReaderOverlayShell {
        id: shell
        objectName: "ensembleReaderShell"
        anchors.fill: parent
        visible: vm.state !== ScreenKind.Loading
        title: vm.reader.overlayTitle
        pinned: vm.reader.pinned
        leading: "menu"
        onMenuRequested: root.menuRequested()
        actions: vm.state === ScreenKind.Error ? null : host.actions
        bottomBar: vm.state === ScreenKind.Error ? null : barComponent

        Loader {
            anchors.fill: parent
            sourceComponent: vm.state === ScreenKind.Error ? errorView : vm.hasCharts ? host.body : emptyReader
        }
    }

    Component {
        id: errorView
        Item {
            ErrorState {
                objectName: "ensembleReaderError"
                anchors.fill: parent
                anchors.topMargin: 57
                title: "Couldn't load the charts"
                errorMessage: vm.errorMessage
                errorKind: vm.errorKind
                onRetry: vm.retry()
            }
        }
    }

    Component {
        id: emptyReader
        Item {
            readonly property bool setlist: vm.sourceKind === "setlist"
            EmptyState {
                objectName: "ensembleReaderEmpty"
                anchors.fill: parent
                anchors.topMargin: 57
                anchors.bottomMargin: 120
                icon: parent.setlist ? "playlist_remove" : "library_music"
                title: parent.setlist ? "This setlist is empty" : vm.isAdmin ? "Your ensemble is empty" : "No charts yet"
                message: parent.setlist
                         ? (vm.isAdmin ? "Pick another source below, or add charts to this setlist."
                                       : "Pick another source below, or ask an admin to add charts to this setlist.")
                         : (vm.isAdmin ? "Start by adding charts - the music your ensemble plays. Members see the parts you give them."
                                       : "Charts your part can read will appear here once an admin uploads them.")
                actionIcon: parent.setlist ? "playlist_add" : "add"
                actionLabel: !vm.isAdmin ? ""
                             : parent.setlist ? (vm.sourceId !== "" ? "Edit setlist" : "")
                             : "Add charts"
                action: parent.setlist
                        ? function() { Router.push(Router.path("ensemble-setlist-editor", {id: root.ensembleId, setlistId: vm.sourceId})) }
                        : function() { Router.go(Router.path("ensemble-titles", {id: root.ensembleId})) }
            }
        }
    }

    Component {
        id: barComponent
        ReaderBarFields {
            id: bar
            objectName: "ensembleReaderBar"

            function _open(properties, onChosen) {
                shell.noteMenuInteraction()
                return bar.openPicker(properties, onChosen)
            }

            InputLikeButton {
                objectName: "ensembleSetlistField"
                label: "Setlist"
                value: vm.sourceLabel
                flex: 2
                onClicked: bar._open({ objectName: "ensembleSourcePicker", names: vm.sourceOptions,
                                       icons: vm.sourceIcons, selectedIndex: vm.sourceSelectedIndex },
                                     (index) => vm.chooseSource(index))
            }
            InputLikeButton {
                objectName: "ensembleChartField"
                label: "Chart"
                value: vm.chartLabel
                enabled: vm.hasCharts
                flex: 3
                onClicked: bar._open({ objectName: "ensembleChartPicker", names: vm.reader.names,
                                       selectedIndex: vm.reader.index },
                                     (index) => vm.jump(index))
            }
            InputLikeButton {
                objectName: "ensemblePartField"
                label: "Part"
                value: vm.partLabel
                visible: vm.partFieldShown
                // The other fields take its room while it is away.
                onVisibleChanged: Qt.callLater(bar.relayout)
                middleEllipsis: true
                flex: 1
                ToolTip.text: "Switch part"
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: bar._open({ objectName: "ensemblePartPicker", names: vm.partOptions,
                                       selectedIndex: vm.partSelectedIndex },
                                     (index) => vm.choosePart(index))
            }
        }
    }
}
