// The join code sheet: the eight characters an admin shows, typed into one
// field that upper-cases them, drops what is not in the code's alphabet and
// groups them as "ABCD · EFGH"; sending makes a join request. It reports true
// when closed with "Done" after a request was sent, else false.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

BottomSheet {
    id: sheet
    objectName: "joinCodeSheet"
    property alias account: vm.account
    property bool _result: false
    signal finished(bool sent)

    destroyOnClose: true
    onOpened: codeField.forceActiveFocus()
    onClosed: finished(_result)

    JoinCodeSheetViewModel {
        id: vm
        objectName: "joinCodeViewModel"
    }

    ColumnLayout {
        visible: !vm.sent
        spacing: 16
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.bottomMargin: 8

        Label {
            text: "Join an ensemble"
            font.pixelSize: 22
            color: Theme.onSurface
        }
        Button {
            id: scan
            objectName: "joinScan"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 190
            implicitHeight: 190
            enabled: !vm.busy
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.text: "Scan the QR code"
            ToolTip.delay: 600
            background: Rectangle {
                radius: 16
                color: "transparent"
                border.width: 1
                border.color: Theme.outline
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: Theme.onSurface
                    opacity: scan.down ? 0.12 : scan.hovered ? 0.06 : 0
                }
                FocusRing {
                    shown: scan.visualFocus
                }
            }
            contentItem: Item {
                Icon {
                    anchors.centerIn: parent
                    name: "qr_code_2"
                    size: 120
                    color: Theme.primary
                    opacity: scan.enabled ? 1 : 0.38
                }
                Rectangle {
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 4
                    width: 36
                    height: 36
                    radius: 18
                    color: Theme.secondaryContainer
                    Icon {
                        anchors.centerIn: parent
                        name: "no_photography"
                        size: 20
                        color: Theme.onSecondaryContainer
                    }
                }
            }
            onClicked: scanDialog.open()
        }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            Label {
                text: "Join code"
                font.pixelSize: 12
                font.weight: Font.Medium
                color: codeField.activeFocus ? Theme.primary : Theme.onSurfaceVariant
            }
            TextField {
                id: codeField
                objectName: "joinCodeField"
                Layout.fillWidth: true
                implicitHeight: 60
                leftPadding: 52
                rightPadding: 16
                topPadding: 0
                bottomPadding: 0
                verticalAlignment: TextInput.AlignVCenter
                font.pixelSize: 22
                font.letterSpacing: 4
                color: Theme.onSurface
                selectByMouse: true
                inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
                EnterKey.type: Qt.EnterKeyDone
                background: Rectangle {
                    radius: 4
                    color: "transparent"
                    border.width: codeField.activeFocus ? 2 : 1
                    border.color: codeField.activeFocus ? Theme.primary : Theme.outline
                }
                Icon {
                    name: "tag"
                    size: 22
                    color: Theme.onSurfaceVariant
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    visible: codeField.text === ""
                    text: "ABCD · 2345"
                    font: codeField.font
                    color: Theme.onSurfaceVariant
                    opacity: 0.6
                    anchors.left: parent.left
                    anchors.leftMargin: codeField.leftPadding
                    anchors.verticalCenter: parent.verticalCenter
                }
                // Every edit is shown grouped, the caret at its end.
                onTextEdited: {
                    const shown = vm.edit(text)
                    if (text !== shown)
                        text = shown
                    cursorPosition = text.length
                }
                Keys.onReturnPressed: vm.submit()
                Keys.onEnterPressed: vm.submit()
            }
            Label {
                objectName: "joinCodeCounter"
                text: vm.counterText
                visible: text !== ""
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
                Layout.alignment: Qt.AlignRight
            }
        }
        Label {
            objectName: "joinCodeError"
            visible: vm.error !== ""
            text: vm.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.error
            font.pixelSize: 14
            Layout.fillWidth: true
        }
        KitButton {
            objectName: "joinCodeSend"
            Layout.fillWidth: true
            text: "Send request to join"
            busy: vm.busy
            enabled: !vm.busy && vm.codeComplete
            onClicked: vm.submit()
        }
    }

    ColumnLayout {
        visible: vm.sent
        spacing: 16
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.bottomMargin: 8
        Layout.topMargin: 16

        Icon {
            name: "mark_email_read"
            size: 56
            color: Theme.primary
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: "Request sent"
            font.pixelSize: 22
            color: Theme.onSurface
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "joinCodeConfirmation"
            text: "Your request to join " + vm.sentEnsembleName
                  + " has been sent. You'll get access when the admin admits you."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 14
            color: Theme.onSurfaceVariant
            Layout.fillWidth: true
        }
        KitButton {
            objectName: "joinCodeDone"
            text: "Done"
            Layout.alignment: Qt.AlignHCenter
            onClicked: {
                sheet._result = true
                sheet.close()
            }
        }
    }

    Dialog {
        id: scanDialog
        objectName: "scanUnavailableDialog"
        title: "Scanning not available here"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: Math.min(440, parent ? parent.width - 48 : 440)
        Material.background: Theme.surfaceContainerHigh
        Material.foreground: Theme.onSurface
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.32) }
        header: Label {
            text: scanDialog.title
            font.pixelSize: 24
            color: Theme.onSurface
            leftPadding: 24
            rightPadding: 24
            topPadding: 24
            bottomPadding: 8
        }
        contentItem: Label {
            text: "This device can't open the camera for scanning. Type the code printed under the QR instead - it works the same way."
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.onSurfaceVariant
        }
        footer: Item {
            implicitHeight: 64
            KitButton {
                objectName: "scanOk"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: "OK"
                onClicked: scanDialog.close()
            }
        }
    }
}
