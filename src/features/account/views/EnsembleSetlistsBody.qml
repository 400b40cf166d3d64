// The body of "/setlists" in an ensemble context: the ensemble's setlists.
import QtQuick
import QtQuick.Controls
import Tambrel

Item {
    id: root
    objectName: "ensembleSetlistsBody"

    property string ensembleId

    Label {
        anchors.centerIn: parent
        text: "No setlists yet"
        textFormat: Text.PlainText
        color: Theme.onSurfaceVariant
    }
}
