// The "/ensembles/:id/sync" page: how current this device's copy of the
// ensemble is, the server's pending changes, and "Sync now". The button
// follows the account's progress, so a sync started elsewhere shows here too;
// leaving the page does not stop a sync.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AppScaffold {
    id: page
    objectName: "ensembleSyncPage"
    property string ensembleId
    readonly property alias viewModel: vm

    title: "Sync"
    isSubPage: true

    EnsembleSyncViewModel {
        id: vm
        ensembleId: page.ensembleId
        Component.onCompleted: start()
    }

    Flickable {
        id: flick
        objectName: "syncContent"
        anchors.fill: parent
        clip: true
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}

        ColumnLayout {
            id: column
            x: (flick.width - width) / 2
            y: 24
            width: Math.min(flick.width - 32, 720)
            spacing: 16

            // Downloaded charts keep working; only new changes need a sign-in.
            Rectangle {
                objectName: "syncSessionExpired"
                visible: vm.ready && vm.sessionExpired
                Layout.fillWidth: true
                implicitHeight: expiredColumn.implicitHeight + 32
                radius: 12
                color: Theme.errorContainer
                ColumnLayout {
                    id: expiredColumn
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 12
                    RowLayout {
                        spacing: 12
                        Icon { name: "lock_clock"; color: Theme.onErrorContainer }
                        Label {
                            text: "Your session has expired"
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            font.weight: Font.Medium
                            color: Theme.onErrorContainer
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                        }
                    }
                    Label {
                        text: "Everything already downloaded keeps working - you can keep playing. Sign in again to sync new changes."
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: Theme.onErrorContainer
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    KitButton {
                        objectName: "syncSignIn"
                        text: "Sign in"
                        iconName: "login"
                        onClicked: Router.push("/signin")
                    }
                }
            }

            // The status: a plain row, or a card while changes are pending.
            Rectangle {
                objectName: "syncStatus"
                Layout.fillWidth: true
                implicitHeight: statusRow.implicitHeight + 32
                radius: 12
                readonly property bool pending: vm.statusKind === "pending"
                color: pending ? Theme.surfaceContainerHigh : "transparent"
                border.width: pending ? 0 : 1
                border.color: Theme.outlineVariant
                RowLayout {
                    id: statusRow
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 16
                    Icon {
                        objectName: "syncStatusIcon"
                        name: vm.statusKind === "pending" ? "download"
                            : vm.statusKind === "upToDate" ? "check_circle_outline"
                            : vm.statusKind === "missing" ? "sync_problem" : "sync"
                        size: 28
                        color: vm.statusKind === "upToDate" ? Theme.primary
                             : vm.statusKind === "missing" ? Theme.error : Theme.onSurfaceVariant
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Label {
                            objectName: "syncStatusTitle"
                            text: vm.statusTitle
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            color: Theme.onSurface
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "syncStatusSubtitle"
                            visible: text !== ""
                            text: vm.statusSubtitle
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            color: Theme.onSurfaceVariant
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }
            }

            Label {
                objectName: "syncMessage"
                visible: vm.message !== ""
                text: vm.message
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.onSurface
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }

            KitButton {
                id: syncButton
                objectName: "syncNowButton"
                text: vm.buttonLabel
                iconName: vm.running ? "" : "download"
                enabled: !vm.running
                leftPadding: vm.running ? 16 + 18 + 8 : 16
                onClicked: vm.startSync()

                SyncSpinner {
                    objectName: "syncButtonRing"
                    visible: vm.running
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    value: vm.progressValue
                    color: Theme.onSurface
                }
            }

            Label {
                text: "Syncing downloads the charts you can access so they open offline. On a good, unmetered connection this can run automatically; on a poor connection use \"Sync now\"."
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }
}
