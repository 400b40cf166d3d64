// A sync's progress in a 20 by 20 box: a filling ring when the number of files
// is known, a turning arc while it is not.
import QtQuick
import Tambrel

Item {
    id: root
    // Below zero: indeterminate.
    property real value: -1
    property color color: Theme.primary
    readonly property bool determinate: value >= 0

    implicitWidth: 20
    implicitHeight: 20

    Canvas {
        id: canvas
        anchors.fill: parent
        antialiasing: true
        property real value: root.value
        property color color: root.color
        onValueChanged: requestPaint()
        onColorChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = 2
            ctx.lineCap = "round"
            const r = Math.min(width, height) / 2 - 1
            const start = -Math.PI / 2
            const sweep = root.determinate ? Math.max(0.02, Math.min(1, value)) * 2 * Math.PI : 1.5 * Math.PI
            ctx.strokeStyle = Qt.rgba(color.r, color.g, color.b, 0.24)
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
            ctx.stroke()
            ctx.strokeStyle = color
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, start, start + sweep)
            ctx.stroke()
        }
        RotationAnimator on rotation {
            running: Theme.animations && !root.determinate && root.visible
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
        rotation: 0
    }
}
