// Asks the user to type a word before a destructive action. The confirm
// button enables once the trimmed, upper-cased text reads the word; the field
// is emptied whenever the dialog closes, so the next opening starts empty.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Dialog {
    id: dialog
    required property SettingsViewModel viewModel
    property string word
    property string message
    property string hint
    property string confirmText
    readonly property alias field: confirmField
    signal confirmed()

    property bool _yes: false

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 440, 440)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Material.background: Theme.surfaceContainerHigh
    // The Material 3 scrim: black at 32 %, in light and dark alike (the style's
    // own dims a dark page to light grey).
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.32) }

    onAboutToShow: {
        _yes = false
        confirmField.text = ""
    }
    onOpened: confirmField.forceActiveFocus()
    onClosed: {
        confirmField.text = ""
        if (_yes)
            confirmed()
    }

    contentItem: ColumnLayout {
        spacing: 16
        Label {
            visible: dialog.message !== ""
            text: dialog.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.onSurfaceVariant
            font.pixelSize: 14
            Layout.fillWidth: true
        }
        TextField {
            id: confirmField
            objectName: "typedConfirmField"
            placeholderText: dialog.hint
            focus: true
            Layout.fillWidth: true
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        KitButton {
            objectName: "typedConfirmCancel"
            text: "Cancel"
            variant: "text"
            Layout.bottomMargin: 16
            onClicked: {
                dialog._yes = false
                dialog.close()
            }
        }
        KitButton {
            objectName: "typedConfirmButton"
            text: dialog.confirmText
            containerColor: Theme.error
            contentColor: Theme.onError
            enabled: dialog.viewModel.matchesTypedWord(confirmField.text, dialog.word)
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
            onClicked: {
                dialog._yes = true
                dialog.close()
            }
        }
    }
}
