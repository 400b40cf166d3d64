// Shown when a search leaves no rows.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

Item {
    id: root
    signal clear()

    implicitWidth: column.implicitWidth + 48
    implicitHeight: column.implicitHeight + 48

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        spacing: 8
        Label {
            text: "No results"
            font.pixelSize: 16
            font.weight: Font.Medium
            color: Theme.onSurface
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: "Try a different search term."
            font.pixelSize: 14
            color: Theme.onSurfaceVariant
            Layout.alignment: Qt.AlignHCenter
        }
        KitButton {
            objectName: "noResultsClear"
            variant: "outlined"
            iconName: "close"
            text: "Clear search"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            onClicked: root.clear()
        }
    }
}
