// The two halves of the half-page reader: the upper half's element sits at
// the bottom of the upper row and the lower half's at the top of the lower
// row, so they meet at the middle line; a 2-pixel divider marks two pages.
import QtQuick

Item {
    id: root
    objectName: "halfPageSplit"

    property Item upper: null
    property Item lower: null
    property bool divider: false
    property color dividerColor: "grey"
    property real thickness: 2

    function place(element, row, atBottom) {
        if (!element)
            return
        element.parent = row
        element.anchors.horizontalCenter = row.horizontalCenter
        if (atBottom)
            element.anchors.bottom = row.bottom
        else
            element.anchors.top = row.top
    }
    onUpperChanged: place(upper, topRow, true)
    onLowerChanged: place(lower, bottomRow, false)
    Component.onCompleted: { place(upper, topRow, true); place(lower, bottomRow, false) }

    Item {
        id: topRow
        objectName: "half-page-top"
        width: root.width
        height: root.height / 2
    }
    Item {
        id: bottomRow
        objectName: "half-page-bottom"
        y: root.height / 2
        width: root.width
        height: root.height / 2
    }
    Rectangle {
        objectName: "half-page-divider"
        visible: root.divider
        width: root.width
        height: root.thickness
        y: (root.height - height) / 2
        color: root.dividerColor
    }
}
