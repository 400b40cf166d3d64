// What the reader shows for a setlist without charts: a way to the editor.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

Item {
    id: root
    objectName: "emptySetlistHome"

    property string setlistName
    signal editChosen()

    ColumnLayout {
        width: Math.min(440, root.width - 48)
        anchors.centerIn: parent
        spacing: 12

        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "playlist_add"
            size: 56
            color: Theme.onSurfaceVariant
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "This setlist is empty"
            textFormat: Text.PlainText
            font.pixelSize: 22
            color: Theme.onSurface
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "emptySetlistText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Add PDFs to the setlist \"" + root.setlistName + "\" to start reading."
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
        KitButton {
            objectName: "editSetlistButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            text: "Edit setlist"
            iconName: "edit"
            onClicked: root.editChosen()
        }
    }
}
