// One row of the members page: a picture, the shown name with a line under
// it, and trailing controls. A running action of the row shows a small
// spinner in front of the controls.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

ItemDelegate {
    id: tile
    // The keyboard focus mark, inside the row.
    FocusRing {
        gap: -2
        z: 1
        shown: tile.visualFocus
    }
    property string title
    property string subtitle
    property Component picture: null
    property Component trailing: null
    property bool busy: false

    leftPadding: 16
    rightPadding: 8
    topPadding: 8
    bottomPadding: 8
    hoverEnabled: true

    contentItem: RowLayout {
        spacing: 16
        Loader {
            sourceComponent: tile.picture
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            Label {
                objectName: "personTitle"
                text: tile.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 16
                color: Theme.onSurface
                Layout.fillWidth: true
            }
            Label {
                objectName: "personSubtitle"
                text: tile.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 14
                color: Theme.onSurfaceVariant
                Layout.fillWidth: true
            }
        }
        BusyIndicator {
            visible: tile.busy
            running: visible
            implicitWidth: 20
            implicitHeight: 20
            padding: 0
            Layout.alignment: Qt.AlignVCenter
        }
        Loader {
            sourceComponent: tile.trailing
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
