// The trailing end of a row of an admin list page: the row's menu (rename,
// delete), with a spinner in its place while the row's own server action runs.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tambrel

Item {
    id: slot
    property string itemId
    // "setlistMenu": the menu is "setlistMenu:<id>", the spinner "rowBusy:<id>".
    property string menuName
    property bool busy: false
    property bool actionsEnabled: true
    signal renameSelected()
    signal deleteSelected()

    implicitWidth: 48
    implicitHeight: 48
    RowActionsMenu {
        anchors.centerIn: parent
        visible: !slot.busy
        objectName: slot.menuName + ":" + slot.itemId
        enabled: slot.actionsEnabled
        actions: [
            RowAction { icon: "edit"; label: "Rename"; onSelected: slot.renameSelected() },
            RowAction { icon: "delete"; label: "Delete"; destructive: true; onSelected: slot.deleteSelected() }
        ]
    }
    BusyIndicator {
        objectName: "rowBusy:" + slot.itemId
        anchors.centerIn: parent
        visible: slot.busy
        running: visible
        width: 20
        height: 20
        padding: 0
    }
}
