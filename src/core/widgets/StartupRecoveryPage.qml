// Shown in place of the application when the current context's local data
// cannot be opened: a sentence on what stood in the way and "Try again"; where
// a file is really damaged also the wipe of everything, after typing WIPE.
// The account scope sets errorText, cause and failedAttempts and handles
// retryRequested; a wipe ends with a restart from the restart wrapper above.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Page {
    id: page
    objectName: "startupRecoveryPage"

    property alias errorText: vm.errorText
    property alias cause: vm.cause
    property alias failedAttempts: vm.failedAttempts
    readonly property alias viewModel: vm
    signal retryRequested()

    background: Rectangle { color: Theme.surface }

    StartupRecoveryViewModel {
        id: vm
        objectName: "startupRecoveryViewModel"
        onRetryRequested: page.retryRequested()
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 64)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(scroller.width - 64, 560)
            x: (scroller.width - width) / 2
            y: Math.max(32, (scroller.contentHeight - implicitHeight) / 2)
            spacing: 16

            Icon {
                name: "storage"
                size: 64
                color: Theme.error
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "recoveryTitle"
                text: "Couldn't open your local data"
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.weight: Font.Medium
                color: Theme.onSurface
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            Label {
                objectName: "recoveryCause"
                text: vm.causeText
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            KitButton {
                objectName: "retryButton"
                text: "Try again"
                iconName: "refresh"
                enabled: !vm.wiping
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                onClicked: vm.retry()
            }
            KitButton {
                id: wipeButton
                objectName: "wipeButton"
                variant: "outlined"
                contentColor: Theme.error
                text: vm.wiping ? "Wiping…" : "Wipe app data and start fresh"
                visible: vm.wipeOffered
                enabled: !vm.wiping
                Layout.alignment: Qt.AlignHCenter
                onClicked: confirmDialog.open()
                background: Rectangle {
                    implicitWidth: 64
                    implicitHeight: 40
                    radius: height / 2
                    color: "transparent"
                    border.width: 1
                    border.color: wipeButton.enabled ? Theme.error : Theme.outlineVariant
                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        color: Theme.error
                        opacity: wipeButton.down ? 0.12 : wipeButton.hovered ? 0.08 : wipeButton.visualFocus ? 0.12 : 0
                    }
                }
                contentItem: Row {
                    spacing: 8
                    BusyIndicator {
                        objectName: "wipeSpinner"
                        visible: vm.wiping
                        running: vm.wiping
                        width: 16
                        height: 16
                        padding: 0
                        Material.accent: Theme.error
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Icon {
                        visible: !vm.wiping
                        name: "delete_forever"
                        size: 18
                        color: wipeButton.enabled ? Theme.error : Theme.onSurface
                        opacity: wipeButton.enabled ? 1 : 0.38
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "wipeButtonLabel"
                        text: wipeButton.text
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: wipeButton.enabled ? Theme.error : Theme.onSurface
                        opacity: wipeButton.enabled ? 1 : 0.38
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
            Label {
                objectName: "recoveryError"
                text: vm.errorText
                visible: text !== ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
                opacity: 0.8
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                Layout.topMargin: 8
            }
        }
    }

    Dialog {
        id: confirmDialog
        objectName: "wipeConfirmDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 420, 420)
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        title: "Type WIPE to confirm"
        Material.background: Theme.surfaceContainerHigh
        // The Material 3 scrim: black at 32 %, in light and dark alike (the style's
        // own dims a dark page to light grey).
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.32) }
        property bool confirmed: false

        onAboutToShow: {
            confirmed = false
            confirmField.text = ""
        }
        onOpened: confirmField.forceActiveFocus()
        onClosed: {
            confirmField.text = ""
            if (confirmed)
                vm.wipe()
        }

        contentItem: ColumnLayout {
            spacing: 16
            Label {
                text: "This permanently deletes everything Tambrel stores on this device, including your personal library. Ensemble content comes back on the next sync; local PDFs do not."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
                font.pixelSize: 14
                Layout.fillWidth: true
            }
            TextField {
                id: confirmField
                objectName: "wipeConfirmField"
                placeholderText: "Type WIPE to proceed"
                focus: true
                Layout.fillWidth: true
            }
        }

        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            KitButton {
                objectName: "wipeCancelButton"
                text: "Cancel"
                variant: "text"
                Layout.bottomMargin: 16
                onClicked: {
                    confirmDialog.confirmed = false
                    confirmDialog.close()
                }
            }
            KitButton {
                objectName: "wipeConfirmButton"
                text: "Confirm wipe"
                containerColor: Theme.error
                contentColor: Theme.onError
                enabled: vm.isWipeConfirmation(confirmField.text)
                Layout.rightMargin: 24
                Layout.bottomMargin: 16
                onClicked: {
                    confirmDialog.confirmed = true
                    confirmDialog.close()
                }
            }
        }
    }
}
