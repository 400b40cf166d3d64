// The reader's bottom bar: the Setlist and Chart fields and the picker sheets
// they open.
import QtQuick
import QtQuick.Controls
import Tambrel

ReaderBarFields {
    id: bar
    objectName: "homeNavigator"

    // The reader on screen (where it stands) and the page's controller
    // (what is open, and what a choice opens).
    property ReaderCore reader: null
    property HomePageController controller: null
    // The overlay's menu-interaction callback: the bars stay while a sheet is up.
    property var onMenuInteraction: null
    readonly property alias navigator: nav

    HomeNavigator {
        id: nav
        reader: bar.reader
        controller: bar.controller
    }

    function _noteInteraction() {
        if (typeof onMenuInteraction === "function")
            onMenuInteraction()
    }

    function openSetlistPicker() {
        _noteInteraction()
        return openPicker({ objectName: "setlistPickerSheet", names: nav.sourceOptions, icons: nav.sourceIcons,
                       selectedIndex: nav.sourceSelectedIndex }, (index) => nav.chooseSource(index))
    }

    function openChartPicker() {
        _noteInteraction()
        if (nav.chartPickerIsLibrary)
            return openPicker({ objectName: "chartPickerSheet", viewModel: nav.library,
                           selectedId: nav.markedChartId }, null)
        return openPicker({ objectName: "chartPickerSheet", names: nav.chartOptions,
                       selectedIndex: nav.chartSelectedIndex }, (index) => nav.chooseChart(index))
    }

    InputLikeButton {
        objectName: "setlistField"
        label: "Setlist"
        value: nav.setlistValue
        flex: 2
        onClicked: bar.openSetlistPicker()
    }
    InputLikeButton {
        objectName: "chartField"
        label: "Chart"
        value: nav.chartValue
        enabled: nav.chartEnabled
        flex: 3
        onClicked: bar.openChartPicker()
    }
}
