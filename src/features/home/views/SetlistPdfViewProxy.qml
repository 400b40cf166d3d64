// Builds the page view of the chosen reading mode; a new mode gets a fresh view
// that starts at the position's chart with nothing cached.
import QtQuick
import Tambrel

FocusScope {
    id: root
    objectName: "setlistPdfViewProxy"

    property int variant: PdfViewVariant.HorizontalSwipe
    property int count: 1
    property var names: []
    property var chartKeys: []
    property ChartLoader loader
    // The reader's position, which every view made here starts at and moves.
    // Without one the proxy keeps its own, starting at initialIndex.
    property ReaderPosition position: ownPosition
    property int initialIndex: 0
    readonly property Item view: viewLoader.item
    readonly property int currentIndex: position ? position.index : 0

    ReaderPosition {
        id: ownPosition
        index: root.initialIndex
    }

    signal indexChanged(int index)
    signal readerToggleControlsNotification()
    signal readerUserInteractionNotification()

    focus: true

    // A move the caller made (the picker); the view does not report it back.
    function showChart(index) {
        if (viewLoader.item)
            viewLoader.item.showChart(index)
    }

    Component {
        id: scroll
        SetlistVerticalPdfView {
            count: root.count
            names: root.names
            loader: root.loader
            position: root.position
            chartKeys: root.chartKeys
            onIndexChanged: (index) => root.indexChanged(index)
            onReaderToggleControlsNotification: root.readerToggleControlsNotification()
            onReaderUserInteractionNotification: root.readerUserInteractionNotification()
        }
    }
    Component {
        id: fullPage
        SetlistHorizontalPdfView {
            count: root.count
            loader: root.loader
            position: root.position
            chartKeys: root.chartKeys
            onIndexChanged: (index) => root.indexChanged(index)
            onReaderToggleControlsNotification: root.readerToggleControlsNotification()
            onReaderUserInteractionNotification: root.readerUserInteractionNotification()
        }
    }
    Component {
        id: halfPage
        SetlistHalfPagePdfView {
            count: root.count
            loader: root.loader
            position: root.position
            chartKeys: root.chartKeys
            onIndexChanged: (index) => root.indexChanged(index)
            onReaderToggleControlsNotification: root.readerToggleControlsNotification()
            onReaderUserInteractionNotification: root.readerUserInteractionNotification()
        }
    }

    function viewFor(variant) {
        return variant === PdfViewVariant.VerticalPaged ? scroll
             : variant === PdfViewVariant.HalfPageTurn ? halfPage : fullPage
    }

    Loader {
        id: viewLoader
        anchors.fill: parent
        focus: true
        property int shownVariant: root.variant
        // Changing the variant replaces the view; the new one starts at the
        // chart the old one showed, with nothing cached.
        onShownVariantChanged: {
            sourceComponent = undefined
            sourceComponent = root.viewFor(shownVariant)
        }
        sourceComponent: root.viewFor(root.variant)
    }
}
