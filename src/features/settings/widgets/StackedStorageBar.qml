// How big one database is beside the largest, its cleaned-up copies in their
// own colour after the database's own share.
import QtQuick
import Tambrel

Item {
    id: bar
    property real fraction: 0
    // Weights of the database part and the copies part (out of 1000).
    property int dbWeight: 1000
    property int copiesWeight: 0
    readonly property color copiesColor: Theme.dark ? "#FFCA28" : "#FFA000"

    implicitHeight: 6

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: Theme.surfaceContainerHighest
        clip: true

        Row {
            id: filled
            objectName: "storageBarFilled"
            height: parent.height
            width: parent.width * Math.max(0, Math.min(1, bar.fraction))
            readonly property int total: bar.dbWeight + bar.copiesWeight
            Rectangle {
                objectName: "storageBarDatabase"
                visible: bar.dbWeight > 0
                height: parent.height
                width: filled.total > 0 ? filled.width * bar.dbWeight / filled.total : 0
                color: Theme.primary
            }
            Rectangle {
                objectName: "storageBarCopies"
                visible: bar.copiesWeight > 0
                height: parent.height
                width: filled.total > 0 ? filled.width * bar.copiesWeight / filled.total : 0
                color: bar.copiesColor
            }
        }
    }
}
