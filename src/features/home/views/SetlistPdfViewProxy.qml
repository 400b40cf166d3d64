// Builds the page view of the chosen reading mode; a new mode gets a fresh view
// that starts from initialIndex with nothing cached.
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
    property int initialIndex: 0
    readonly property Item view: viewLoader.item
    // The chart on screen; the view owns it.
    readonly property int currentIndex: view && view.controller ? view.controller.currentIndex : initialIndex

    // Where a new view starts: the caller's initialIndex, or, after a change of
    // mode, the chart the old view was showing.
    property int startIndex: initialIndex
    onInitialIndexChanged: startIndex = initialIndex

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
            initialIndex: root.startIndex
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
            initialIndex: root.startIndex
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
            initialIndex: root.startIndex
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
            if (item && item.controller)
                root.startIndex = item.controller.currentIndex
            sourceComponent = undefined
            sourceComponent = root.viewFor(shownVariant)
        }
        sourceComponent: root.viewFor(root.variant)
    }
}
