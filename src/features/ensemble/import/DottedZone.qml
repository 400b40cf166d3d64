// The bordered area that files are dropped on: dashed outline, tinted and
// drawn in the primary colour while files hover over it.
import QtQuick
import QtQuick.Shapes
import Tambrel

Item {
    id: zone
    property bool hovering: false
    property color colour: Theme.primary
    default property alias content: inner.data

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: zone.hovering ? Qt.rgba(zone.colour.r, zone.colour.g, zone.colour.b, 0.06) : "transparent"
    }
    Shape {
        anchors.fill: parent
        antialiasing: true
        ShapePath {
            strokeColor: zone.hovering ? zone.colour : Theme.outline
            strokeWidth: zone.hovering ? 2 : 1
            strokeStyle: ShapePath.DashLine
            dashPattern: [4, 3]
            fillColor: "transparent"
            startX: 12; startY: 0.5
            PathLine { x: zone.width - 12; y: 0.5 }
            PathArc { x: zone.width - 0.5; y: 12; radiusX: 11.5; radiusY: 11.5 }
            PathLine { x: zone.width - 0.5; y: zone.height - 12 }
            PathArc { x: zone.width - 12; y: zone.height - 0.5; radiusX: 11.5; radiusY: 11.5 }
            PathLine { x: 12; y: zone.height - 0.5 }
            PathArc { x: 0.5; y: zone.height - 12; radiusX: 11.5; radiusY: 11.5 }
            PathLine { x: 0.5; y: 12 }
            PathArc { x: 12; y: 0.5; radiusX: 11.5; radiusY: 11.5 }
        }
    }
    Item {
        id: inner
        anchors.fill: parent
    }
}
