// The drawer's compact sync tile for the current ensemble.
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
    objectName: "drawerSyncStatus"
    focusPolicy: Qt.TabFocus
    property ShellAccount account: null
    property string ensembleId
    signal activated()

    EnsembleSyncIndicator {
        id: sync
        account: tile.account
        ensembleId: tile.ensembleId
    }
    readonly property color tint: sync.tint === SyncIndicator.Error ? Theme.error
                                : sync.tint === SyncIndicator.Success ? Theme.success : Theme.onSurfaceVariant

    implicitHeight: sync.tileSubtitle !== "" ? 56 : 48
    leftPadding: 28
    rightPadding: 24
    hoverEnabled: true
    onClicked: activated()

    background: Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        radius: height / 2
        color: Theme.onSurface
        opacity: tile.down ? 0.12 : tile.hovered ? 0.08 : 0
    }

    contentItem: RowLayout {
        spacing: 12
        Item {
            implicitWidth: 24
            implicitHeight: 24
            Icon {
                anchors.centerIn: parent
                visible: sync.state !== SyncIndicator.Running
                name: sync.icon
                color: tile.tint
            }
            SyncSpinner {
                anchors.centerIn: parent
                visible: sync.state === SyncIndicator.Running
                value: sync.progressValue
            }
        }
        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Label {
                objectName: "drawerSyncTitle"
                text: sync.tileTitle
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.Medium
                color: sync.state === SyncIndicator.SessionExpired ? Theme.error : Theme.onSurface
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "drawerSyncSubtitle"
                visible: text !== ""
                text: sync.tileSubtitle
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
        }
    }
}
