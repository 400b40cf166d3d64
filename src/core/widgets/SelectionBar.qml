// The action row of a list in selection mode; empty and zero-sized with nothing selected.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

Item {
    id: root
    property int count: 0
    signal deleteRequested()
    signal cancelRequested()

    visible: count > 0
    implicitHeight: count > 0 ? row.implicitHeight : 0
    implicitWidth: count > 0 ? row.implicitWidth + 16 : 0

    RowLayout {
        id: row
        visible: root.count > 0
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
        Label {
            objectName: "selectionBarCount"
            text: root.count + " selected"
            font.pixelSize: 14
            color: Theme.onSurface
        }
        Item { implicitWidth: 8 }
        KitButton {
            objectName: "selectionBarDelete"
            variant: "text"
            iconName: "delete"
            text: "Delete"
            onClicked: root.deleteRequested()
        }
        KitButton {
            objectName: "selectionBarCancel"
            variant: "text"
            text: "Cancel"
            onClicked: root.cancelRequested()
        }
    }
}
