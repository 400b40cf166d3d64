import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    width: 1280
    height: 800
    visible: true
    title: "Tambrel"

    Label {
        anchors.centerIn: parent
        text: "Tambrel"
        font.pixelSize: 32
    }
}
