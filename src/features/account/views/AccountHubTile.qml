// One tile of the account hub: a round picture, the title with a line under
// it, the "Active" badge of the working context and the tile's "more" button,
// on a card that is tinted while its context is the working one.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Rectangle {
    id: card
    property string title
    property string subtitle
    property bool selected: false
    property Component picture: null
    property string moreName: ""
    property bool moreEnabled: true
    signal clicked()
    signal moreClicked()

    Layout.fillWidth: true
    implicitHeight: tile.implicitHeight
    radius: 16
    color: selected ? Theme.secondaryContainer : Theme.surfaceContainerLow
    border.width: selected ? 0 : 1
    border.color: Theme.outlineVariant

    ItemDelegate {
        id: tile
        // The keyboard focus mark, inside the row.
        FocusRing {
            gap: -2
            z: 1
            radius: card.radius - 2
            shown: tile.visualFocus
        }
        objectName: card.objectName + ":tap"
        // A delegate takes no focus of its own; the tile is a Tab stop.
        focusPolicy: Qt.TabFocus
        anchors.fill: parent
        implicitHeight: 72
        leftPadding: 16
        rightPadding: 4
        hoverEnabled: true
        background: Rectangle {
            radius: card.radius
            color: Theme.onSurface
            opacity: tile.down ? 0.12 : tile.hovered ? 0.06 : 0
        }
        onClicked: card.clicked()

        contentItem: RowLayout {
            spacing: 16
            Loader {
                sourceComponent: card.picture
                Layout.alignment: Qt.AlignVCenter
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                Label {
                    objectName: "hubTileTitle"
                    text: card.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    color: card.selected ? Theme.onSecondaryContainer : Theme.onSurface
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "hubTileSubtitle"
                    visible: text !== ""
                    text: card.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    color: card.selected ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
                    Layout.fillWidth: true
                }
            }
            Rectangle {
                objectName: "activeBadge"
                visible: card.selected
                radius: height / 2
                color: Theme.surface
                implicitWidth: badgeText.implicitWidth + 20
                implicitHeight: 24
                Layout.alignment: Qt.AlignVCenter
                Label {
                    id: badgeText
                    anchors.centerIn: parent
                    text: "Active"
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.onSurface
                }
            }
            KitIconButton {
                objectName: card.moreName
                iconName: "more_vert"
                tooltip: "More"
                enabled: card.moreEnabled
                iconColor: card.selected ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
                Layout.alignment: Qt.AlignVCenter
                onClicked: card.moreClicked()
            }
        }
    }
}
