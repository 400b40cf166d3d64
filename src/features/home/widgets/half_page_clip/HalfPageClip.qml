// One half of a page: a box of the drawn page's width and half its height
// that shows only the top or the bottom half of the page laid out inside it.
import QtQuick

Item {
    id: root
    objectName: "halfPageClip"

    property real pageWidth: 0
    property real pageHeight: 0
    property bool topHalf: true
    // The page element, laid out at exactly pageWidth x pageHeight.
    default property alias page: holder.data

    readonly property bool empty: !(pageWidth > 0) || !(pageHeight > 0)
    implicitWidth: empty ? 0 : pageWidth
    implicitHeight: empty ? 0 : pageHeight / 2
    width: implicitWidth
    height: implicitHeight
    clip: true

    Item {
        id: holder
        visible: !root.empty
        width: root.pageWidth
        height: root.pageHeight
        // The top half aligned at the top, the bottom half at the bottom.
        y: root.topHalf ? 0 : -root.pageHeight / 2
        anchors.horizontalCenter: parent.horizontalCenter
    }
}
