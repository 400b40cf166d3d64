// The search field and the sort menu above the list of an admin list page;
// both hand what the user chose to the page's view model (setQuery, sort,
// setSort). The sort menu may offer one extra choice.
import QtQuick
import QtQuick.Layouts
import Tambrel

RowLayout {
    id: bar
    required property QtObject pageModel
    // "setlists": the field is "setlistsSearch", the menu "setlistsSort".
    property string itemsName
    property alias hint: field.hint
    // The search text that outlives the field (SearchField.controller).
    property alias controller: field.controller
    property alias extraLabel: sortMenu.extraLabel
    property alias extraSelected: sortMenu.extraSelected
    property alias extraAction: sortMenu.extraAction

    spacing: 8
    SearchField {
        id: field
        objectName: bar.itemsName + "Search"
        Layout.fillWidth: true
        onChanged: text => bar.pageModel.setQuery(text)
    }
    SortMenu {
        id: sortMenu
        objectName: bar.itemsName + "Sort"
        current: bar.pageModel.sort
        onSelected: sort => bar.pageModel.setSort(sort)
    }
}
