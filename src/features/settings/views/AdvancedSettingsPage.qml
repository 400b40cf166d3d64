// The advanced settings page ("/settings/advanced"): crash reports, a check
// that the server can be reached, the wipe of all local data behind a check
// box and a typed word, and the licences of the software inside.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AppScaffold {
    id: page
    objectName: "advancedSettingsPage"
    title: "Advanced"
    isSubPage: true

    property bool understood: false

    SettingsViewModel {
        id: vm
        objectName: "settingsViewModel"
        onWipeFinished: wiped => {
            if (!wiped) {
                NoticeCenter.show("Failed to wipe data: " + vm.error)
                return
            }
            // A freshly started application, without any account, at home.
            // The interface of before goes first: a page it built now would
            // read the databases just deleted and show their closed handles'
            // failure until the restart.
            page.RestartWidget.restart()
            Router.go("/")
        }
    }

    Flickable {
        id: scroller
        objectName: "advancedScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(scroller.width, 760)
            x: (scroller.width - width) / 2
            spacing: 8

            SettingsSection {
                title: "Diagnostics"
                subtitle: "Tambrel sends crash reports so problems can be fixed. They include technical details and, when signed in, your account email - never your music."
                Layout.fillWidth: true

                SettingsTile {
                    objectName: "serverCheckTile"
                    focusPolicy: Qt.TabFocus
                    title: "Check server connection"
                    subtitle: vm.serverMessage !== "" ? vm.serverMessage : "Confirms this device can reach the Tambrel server."
                    enabled: true
                    onClicked: vm.startServerCheck()
                    leading: Component {
                        Item {
                            implicitWidth: 24
                            implicitHeight: 24
                            Icon {
                                anchors.centerIn: parent
                                visible: !vm.checking
                                name: "cloud"
                                size: 24
                                color: Theme.onSurfaceVariant
                            }
                            BusyIndicator {
                                anchors.fill: parent
                                visible: vm.checking
                                running: vm.checking
                                padding: 0
                            }
                        }
                    }
                }
            }

            SettingsSection {
                title: "Danger zone"
                subtitle: "To free space without losing anything, use Sync & storage instead."
                Layout.fillWidth: true

                ColumnLayout {
                    spacing: 12
                    Label {
                        text: "Wiping app data permanently deletes everything Tambrel stores on this device:\n• Your local account preferences (name, email, avatar)\n• Your personal library and setlists\n• Every ensemble's synced data and downloaded charts"
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        lineHeight: 1.2
                        color: Theme.onSurface
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                    }
                    Rectangle {
                        radius: 12
                        color: Theme.errorContainer
                        implicitHeight: warningRow.implicitHeight + 24
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        RowLayout {
                            id: warningRow
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 12
                            Icon {
                                name: "warning"
                                size: 24
                                color: Theme.onErrorContainer
                            }
                            Label {
                                text: "Anything only stored locally - your personal library - cannot be recovered."
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 14
                                color: Theme.onErrorContainer
                                Layout.fillWidth: true
                            }
                        }
                    }
                    KitCheckBox {
                        objectName: "understoodCheck"
                        text: "I understand this permanently deletes all app data on this device."
                        checked: page.understood
                        onToggled: page.understood = checked
                        Layout.fillWidth: true
                        Layout.leftMargin: 8
                        Layout.rightMargin: 16
                    }
                    KitButton {
                        id: wipeButton
                        objectName: "wipeAllButton"
                        text: "Wipe all app data"
                        iconName: vm.saving ? "" : "delete_forever"
                        containerColor: Theme.error
                        contentColor: Theme.onError
                        enabled: page.understood && !vm.saving
                        Layout.leftMargin: 16
                        onClicked: wipeDialog.open()
                        BusyIndicator {
                            objectName: "wipeSpinner"
                            visible: vm.saving
                            running: vm.saving
                            width: 16
                            height: 16
                            padding: 0
                            x: 16
                            anchors.verticalCenter: parent.verticalCenter
                            Material.accent: Theme.onError
                        }
                    }
                    Label {
                        objectName: "wipeError"
                        visible: vm.hasError
                        text: vm.error
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: Theme.error
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                    }
                }
            }

            Rectangle {
                height: 1
                color: Theme.outlineVariant
                Layout.fillWidth: true
                Layout.topMargin: 8
            }
            SettingsTile {
                objectName: "licencesTile"
                focusPolicy: Qt.TabFocus
                title: "Open-source licences"
                leadingIcon: "description"
                Layout.fillWidth: true
                onClicked: Router.push("/settings/licences")
            }
        }
    }

    TypedConfirmDialog {
        id: wipeDialog
        objectName: "wipeDialog"
        viewModel: vm
        title: "Type WIPE to confirm"
        word: "WIPE"
        hint: "Type WIPE to proceed"
        confirmText: "Confirm wipe"
        onConfirmed: vm.startWipe()
    }
}
