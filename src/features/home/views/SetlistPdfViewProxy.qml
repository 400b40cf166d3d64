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

    signal indexChanged(int index)
    signal readerToggleControlsNotification()
    signal readerUserInteractionNotification()

    focus: true

    // A move the caller made (the picker); the view does not report it back.
    function showChart(index) {
        if (viewLoader.item)
            viewLoader.item.showChart(index)
    }

    // The scroll and half-page layouts come with their own views; until they
    // are here, those modes read in full pages.
    Component {
        id: fullPage
        SetlistHorizontalPdfView {
            count: root.count
            loader: root.loader
            initialIndex: root.initialIndex
            chartKeys: root.chartKeys
            onIndexChanged: (index) => root.indexChanged(index)
            onReaderToggleControlsNotification: root.readerToggleControlsNotification()
            onReaderUserInteractionNotification: root.readerUserInteractionNotification()
        }
    }

    Loader {
        id: viewLoader
        anchors.fill: parent
        focus: true
        property int shownVariant: root.variant
        // Changing the variant replaces the view.
        onShownVariantChanged: { sourceComponent = undefined; sourceComponent = fullPage }
        sourceComponent: fullPage
    }
}
