// One row of a settings page: an optional leading icon, a title with an
// optional subtitle and an optional note below it (what keeps the setting
// from working, say), and a trailing control (switch, drop-down, chevron).
import QtQuick
import QtQuick.Controls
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
    property string note
    property string leadingIcon
    property Component leading: null
    property Component trailing: null
    property color titleColor: Theme.onSurface

    implicitHeight: Math.max(56, row.implicitHeight + 16)
    leftPadding: 16
    rightPadding: 16
    hoverEnabled: enabled

    contentItem: RowLayout {
        id: row
        spacing: 16
        Loader {
            active: tile.leading !== null || tile.leadingIcon !== ""
            visible: active
            sourceComponent: tile.leading !== null ? tile.leading : iconComponent
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            Label {
                objectName: "tileTitle"
                text: tile.title
                textFormat: Text.PlainText
                font.pixelSize: 16
                color: tile.titleColor
                opacity: tile.enabled ? 1 : 0.38
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "tileSubtitle"
                visible: tile.subtitle !== ""
                text: tile.subtitle
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.onSurfaceVariant
                opacity: tile.enabled ? 1 : 0.38
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                objectName: "tileNote"
                visible: tile.note !== ""
                text: tile.note
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.error
                opacity: tile.enabled ? 1 : 0.38
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Loader {
            active: tile.trailing !== null
            visible: active
            sourceComponent: tile.trailing
            Layout.alignment: Qt.AlignVCenter
        }
    }

    Component {
        id: iconComponent
        Icon {
            name: tile.leadingIcon
            size: 24
            color: Theme.onSurfaceVariant
        }
    }
}
