// The sort button of the library picker and its menu of four orders.
import QtQuick
import QtQuick.Controls
import Tambrel

KitIconButton {
    id: button
    // One of ItemSort.NameAsc, NameDesc, AddedNewest, AddedOldest.
    property int current: ItemSort.NameAsc
    signal sortSelected(int sort)

    readonly property var _icons: ["sort_by_alpha", "sort_by_alpha", "schedule", "history"]

    iconName: _icons[Math.max(0, Math.min(3, current))]
    tooltip: "Sorting"
    focusPolicy: Qt.NoFocus
    onClicked: menu.visible ? menu.close() : menu.open()

    Menu {
        id: menu
        objectName: "pickerSortMenuPopup"
        y: button.height

        Repeater {
            model: [{ label: "Name A-Z", sort: ItemSort.NameAsc }, { label: "Name Z-A", sort: ItemSort.NameDesc }]
            delegate: sortItem
        }
        MenuSeparator {}
        Repeater {
            model: [{ label: "Newest first", sort: ItemSort.AddedNewest }, { label: "Oldest first", sort: ItemSort.AddedOldest }]
            delegate: sortItem
        }
    }

    Component {
        id: sortItem
        MenuItem {
            required property var modelData
            objectName: "sortItem" + modelData.sort
            text: modelData.label
            leftPadding: 48
            onTriggered: {
                menu.close()
                button.sortSelected(modelData.sort)
            }
            Icon {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "check"
                size: 20
                visible: button.current === modelData.sort
            }
        }
    }
}
