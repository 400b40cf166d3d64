// A dialog's footer: its buttons on one line at the bottom right, in the
// order given.
import QtQuick
import QtQuick.Layouts

Item {
    default property alias buttons: row.data

    implicitHeight: row.implicitHeight + 24
    RowLayout {
        id: row
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
    }
}
