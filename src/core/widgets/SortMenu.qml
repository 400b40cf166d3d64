// The sort button of a list: the current order's label (or the extra entry's
// while it is chosen) and a menu of the four orders, plus one optional extra entry.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tambrel

ToolButton {
    id: root
    objectName: "sortMenuButton"
    // One of ItemSort.NameAsc, NameDesc, AddedNewest, AddedOldest.
    property int current: ItemSort.NameAsc
    property string extraLabel
    property bool extraSelected: false
    // Optional; the extra entry calls it instead of selected().
    property var extraAction: null
    signal selected(int sort)

    readonly property string label: extraSelected && extraLabel !== "" ? extraLabel : ItemSort.label(current)

    implicitHeight: 48
    hoverEnabled: true
    leftPadding: 12
    rightPadding: 4
    ToolTip.visible: hovered && !menu.visible
    ToolTip.text: "Sort"
    ToolTip.delay: 600
    Accessible.name: "Sort"

    contentItem: Row {
        spacing: 2
        Text {
            objectName: "sortMenuLabel"
            text: root.label
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.Medium
            color: Theme.primary
            anchors.verticalCenter: parent.verticalCenter
        }
        Icon {
            name: "arrow_drop_down"
            color: Theme.primary
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: 20
        implicitHeight: 40
        anchors.verticalCenter: parent.verticalCenter
        height: 40
        width: parent.width
        color: "transparent"
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.primary
            opacity: root.down ? 0.12 : root.hovered ? 0.08 : root.visualFocus ? 0.12 : 0
        }
        FocusRing {
            objectName: "focusRing"
            shown: root.visualFocus
        }
    }

    onClicked: menu.popup(root, 0, root.height)

    Menu {
        id: menu
        objectName: "sortMenu"
        Material.background: Theme.surfaceContainer
        Material.foreground: Theme.onSurface

        SortEntry { sort: ItemSort.NameAsc }
        SortEntry { sort: ItemSort.NameDesc }
        MenuSeparator {}
        SortEntry { sort: ItemSort.AddedNewest }
        SortEntry { sort: ItemSort.AddedOldest }
        MenuSeparator { visible: root.extraLabel !== ""; height: visible ? implicitHeight : 0 }
        MenuItem {
            id: extraEntry
            objectName: "sortEntry:extra"
            visible: root.extraLabel !== ""
            height: visible ? implicitHeight : 0
            text: root.extraLabel
            readonly property bool checkedMark: root.extraSelected
            contentItem: EntryContent { label: extraEntry.text; marked: extraEntry.checkedMark }
            onTriggered: {
                if (typeof root.extraAction === "function")
                    root.extraAction()
            }
        }
    }

    component SortEntry: MenuItem {
        id: entry
        property int sort
        objectName: "sortEntry:" + ItemSort.label(sort)
        text: ItemSort.label(sort)
        // The current order carries the check mark unless the extra entry is chosen.
        readonly property bool checkedMark: !root.extraSelected && root.current === sort
        contentItem: EntryContent { label: entry.text; marked: entry.checkedMark }
        onTriggered: root.selected(sort)
    }

    component EntryContent: Item {
        property string label
        property bool marked
        implicitWidth: text.implicitWidth + 18 + 32
        implicitHeight: 24
        Text {
            id: text
            text: parent.label
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: Theme.onSurface
            anchors.verticalCenter: parent.verticalCenter
        }
        Icon {
            objectName: "sortCheck"
            visible: parent.marked
            name: "check"
            size: 18
            color: Theme.onSurface
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
