// The three-dots button of a row: ordinary actions first, then, after a
// divider, the destructive ones in the error colour; given order kept in both.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tambrel

KitIconButton {
    id: root
    objectName: "rowActionsButton"
    property list<RowAction> actions

    iconName: "more_vert"
    tooltip: "More"
    onClicked: {
        _rebuild()
        menu.popup(root, 0, root.height)
    }

    // The entries are made in JavaScript: held here, or a garbage collection
    // while an entry's action runs would delete it under its own handler.
    property var _entries: []

    function _rebuild() {
        while (menu.count > 0)
            menu.takeItem(0).destroy()
        const made = []
        const plain = []
        const destructive = []
        for (let i = 0; i < actions.length; ++i)
            if (actions[i].shown)
                (actions[i].destructive ? destructive : plain).push(actions[i])
        for (const a of plain)
            menu.addItem(_hold(made, entry.createObject(null, { rowAction: a })))
        if (plain.length > 0 && destructive.length > 0)
            menu.addItem(_hold(made, separator.createObject(null)))
        for (const a of destructive)
            menu.addItem(_hold(made, entry.createObject(null, { rowAction: a })))
        _entries = made
        // As wide as its longest entry: a long label is never cut.
        let widest = 200
        for (const item of made)
            widest = Math.max(widest, item.implicitWidth)
        menu.width = widest
    }
    function _hold(list, item) {
        list.push(item)
        return item
    }

    Menu {
        id: menu
        objectName: "rowActionsMenu"
        // Kept inside the window: a row's button sits at its right edge.
        margins: 8
        Material.background: Theme.surfaceContainer
        Material.foreground: Theme.onSurface
    }

    Component {
        id: separator
        MenuSeparator {
            objectName: "rowActionsDivider"
        }
    }

    Component {
        id: entry
        MenuItem {
            id: item
            property RowAction rowAction
            objectName: "rowAction:" + (rowAction ? rowAction.label : "")
            text: rowAction ? rowAction.label : ""
            readonly property color tint: rowAction && rowAction.destructive ? Theme.error : Theme.onSurface
            contentItem: Row {
                spacing: 8
                Icon {
                    name: item.rowAction ? item.rowAction.icon : ""
                    size: 20
                    color: item.tint
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: item.text
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: item.tint
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            onTriggered: rowAction.selected()
        }
    }
}
