// A short word ("Tacet", "No part", "3 missing") in an outlined pill.
import QtQuick
import Tambrel

Rectangle {
    id: pill
    property string text

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: "transparent"
    border.width: 1
    border.color: Theme.error

    Text {
        id: label
        anchors.centerIn: parent
        text: pill.text
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.letterSpacing: 0.5
        color: Theme.error
    }
}
