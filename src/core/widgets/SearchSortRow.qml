// The search field and the sort menu above a list, at the list's measure:
// the field reports every change of its text, the menu the sort picked;
// `sort` is the one the menu shows as chosen. Their names are `namePrefix`
// + Search and Sort.
import QtQuick
import QtQuick.Layouts
import Tambrel

RowLayout {
    id: row
    property string namePrefix
    property alias hint: field.hint
    property alias controller: field.controller
    property int sort: ItemSort.NameAsc

    signal queryChanged(string text)
    signal sortPicked(int sort)

    // A layout fills its row by default; keep it to the measure it is given.
    Layout.fillWidth: false
    Layout.alignment: Qt.AlignHCenter
    spacing: 8
    SearchField {
        id: field
        objectName: row.namePrefix + "Search"
        Layout.fillWidth: true
        onChanged: text => row.queryChanged(text)
    }
    SortMenu {
        objectName: row.namePrefix + "Sort"
        current: row.sort
        onSelected: sort => row.sortPicked(sort)
    }
}
