// Where a location that matches no route ends up.
import QtQuick
import QtQuick.Controls
import Tambrel

Page {
    id: page

    property string location

    Column {
        anchors.centerIn: parent
        spacing: 12

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Page not found"
            font.pixelSize: 24
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.location
            textFormat: Text.PlainText
            opacity: 0.7
        }
        Button {
            objectName: "notFoundHome"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Go home"
            onClicked: Router.go("/")
        }
    }
}
