// A page that is not built yet: its title, centred.
import QtQuick
import QtQuick.Controls

Page {
    id: page

    property string pageTitle
    property string detail

    Column {
        anchors.centerIn: parent
        spacing: 8

        Label {
            objectName: "placeholderTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.pageTitle
            textFormat: Text.PlainText
            font.pixelSize: 28
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: page.detail !== ""
            text: page.detail
            textFormat: Text.PlainText
            opacity: 0.7
        }
    }
}
