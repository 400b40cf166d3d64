// A setlist-editor location whose id is not a number: a bare page.
import QtQuick
import QtQuick.Controls

Page {
    Label {
        anchors.centerIn: parent
        text: "Invalid setlist id"
    }
}
