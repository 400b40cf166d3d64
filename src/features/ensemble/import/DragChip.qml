// The raised, pill-shaped label that a dragged or flying file is drawn as.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tambrel

Rectangle {
    id: chip
    property string label
    width: text.implicitWidth + 24
    height: 32
    radius: height / 2
    color: Theme.primaryContainer
    Rectangle {
        // A soft shadow under the chip (elevation 4).
        z: -1
        anchors.fill: parent
        anchors.topMargin: 3
        anchors.bottomMargin: -3
        radius: parent.radius
        color: Qt.rgba(0, 0, 0, 0.18)
    }
    Text {
        id: text
        anchors.centerIn: parent
        text: chip.label
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.onPrimaryContainer
    }
}
