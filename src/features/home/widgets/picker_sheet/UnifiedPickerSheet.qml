// The bottom sheet the reader picks from: charts of the library (with search
// and sort, `viewModel` set) or a plain list of names (`names`), reporting the
// chosen entry's own index through `selected`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

SheetFrame {
    id: sheet
    objectName: "unifiedPickerSheet"

    property alias viewModel: ctrl.viewModel
    property alias selectedId: ctrl.selectedId
    property alias names: ctrl.names
    property alias icons: ctrl.icons
    property alias selectedIndex: ctrl.selectedIndex
    readonly property alias controller: ctrl
    readonly property int rowHeight: 57

    signal selected(int index)

    // The whole width and nine tenths of the height, whatever the list holds,
    // faded in and out rather than slid.
    width: parent ? parent.width : 0
    height: parent ? Math.round(parent.height * 0.9) : 0
    cornerRadius: 16
    // The sheet rises over the reader's pages.
    outlined: true
    slides: false
    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.animations ? 120 : 0 }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.animations ? 100 : 0 }
    }

    UnifiedPickerController {
        id: ctrl
        objectName: "unifiedPickerController"
        onSelected: (index) => sheet.selected(index)
        onCloseRequested: sheet.close()
        onLibrarySortChanged: Qt.callLater(sheet._restorePosition)
    }

    function _maxOffset() { return Math.max(0, list.contentHeight - list.height) }
    function _centre() {
        list.forceLayout()
        var offset = ctrl.openingOffset(_maxOffset())
        if (offset >= 0)
            list.contentY = offset
    }
    function _restorePosition() {
        list.forceLayout()
        var offset = ctrl.preservedOffset(_maxOffset())
        if (offset >= 0)
            list.contentY = offset
    }

    // The field shows the search the list is filtered by; selected, so that
    // typing starts a new search and the clear button shows the whole list.
    onAboutToShow: search.text = ctrl.searchText()
    onOpened: {
        search.forceActiveFocus()
        search.selectAll()
        Qt.callLater(_centre)
    }

    contentItem: ColumnLayout {
        spacing: 0

        SheetHandle {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 8

            KitIconButton {
                objectName: "picker-sheet-dismiss"
                iconName: "arrow_back"
                tooltip: "Back"
                focusPolicy: Qt.NoFocus
                onClicked: sheet.close()
            }
            SearchField {
                id: search
                objectName: "pickerSearchField"
                Layout.fillWidth: true
                hint: "Search"
                label: "Search"
                labelBackground: Theme.surfaceContainerLow
                dense: true
                autofocus: true
                onChanged: (text) => ctrl.setSearchText(text)
            }
            LibrarySortMenu {
                objectName: "pickerSortMenu"
                visible: ctrl.isLibrary
                current: ctrl.librarySort
                onSortSelected: (sort) => ctrl.setLibrarySortPreservingPosition(sort, list.contentY, true)
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                objectName: "pickerNoResults"
                anchors.centerIn: parent
                visible: ctrl.rows.count === 0
                text: "No results"
                font.pixelSize: 16
                color: Theme.onSurfaceVariant
            }

            ListView {
                id: list
                objectName: "pickerList"
                anchors.fill: parent
                clip: true
                visible: ctrl.rows.count > 0
                model: ctrl.rows
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                delegate: ItemDelegate {
                    id: row
                    required property int index
                    required property string label
                    required property string iconName
                    required property bool selected
                    objectName: "pickerRow" + index
                    width: ListView.view.width
                    height: sheet.rowHeight
                    focusPolicy: Qt.NoFocus
                    enabled: !ctrl.busy
                    leftPadding: 16
                    rightPadding: 16
                    onClicked: ctrl.choose(index)

                    contentItem: RowLayout {
                        spacing: 16
                        Icon {
                            objectName: "pickerRowIcon"
                            name: row.selected ? "check_circle" : (row.iconName !== "" ? row.iconName : "picture_as_pdf")
                            color: row.selected ? Theme.success : Theme.onSurfaceVariant
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.label
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 16
                            font.weight: row.selected ? Font.Medium : Font.Normal
                            color: Theme.onSurface
                        }
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: Theme.outlineVariant
                    }
                }
            }
        }
    }
}
