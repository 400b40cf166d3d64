// The app bar's sync button: only in an ensemble context; leads to the sync page.
import QtQuick
import QtQuick.Controls
import Tambrel

Item {
    id: root
    objectName: "syncStatusAction"
    property ShellAccount account: null

    readonly property bool shown: account !== null && account.ready && account.inEnsemble
    readonly property string ensembleId: shown ? account.currentEnsembleId : ""

    visible: shown
    implicitWidth: shown ? 48 : 0
    implicitHeight: 48

    EnsembleSyncIndicator {
        id: sync
        account: root.account
        ensembleId: root.ensembleId
    }

    function tintColour(tint) {
        return tint === SyncIndicator.Error ? Theme.error
             : tint === SyncIndicator.Success ? Theme.success : Theme.onSurfaceVariant
    }

    KitIconButton {
        id: button
        objectName: "syncStatusButton"
        anchors.fill: parent
        iconName: sync.state === SyncIndicator.Running ? "" : sync.icon
        iconColor: root.tintColour(sync.tint)
        tooltip: sync.tooltip
        onClicked: Router.push(Router.path("ensemble-sync", {id: root.ensembleId}))

        SyncSpinner {
            anchors.centerIn: parent
            visible: sync.state === SyncIndicator.Running
            value: sync.progressValue
        }
        Rectangle {
            objectName: "syncBadge"
            visible: sync.badge
            width: 8
            height: 8
            radius: 4
            color: Theme.error
            x: parent.width / 2 + 6
            y: parent.height / 2 - 12
        }
    }
}
