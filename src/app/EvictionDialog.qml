// Tells the user that this device lost its access to an ensemble, and why.
// Only "Got it" closes it; it then returns to the home route.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Dialog {
    id: dialog
    objectName: "evictionDialog"

    required property string ensembleName
    required property bool ensembleDisabled

    readonly property string quotedName: "\"" + ensembleName + "\""
    readonly property var paragraphs: ensembleDisabled
        ? [quotedName + " has been deleted by its admin, or disabled by support, so it is no longer available.",
           "It has been removed from this device, along with the charts that were downloaded for it. Your account, your personal library and any other ensembles are unaffected.",
           "If you think this is a mistake, contact the ensemble's admin - if it is restored, it will reappear here."]
        : [quotedName + " has been set up on more devices than its plan allows, so it was signed out on this device - the one that had not been used for the longest time.",
           "Your account and any other ensembles on this device are unaffected. Your music, setlists and annotations are safe on the server and on your other devices.",
           "To use " + quotedName + " here again, open it from the ensemble switcher - this device will be reconnected, and the least recently used device will be signed out instead."]

    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 480, 480)
    padding: 24
    // The Material 3 scrim: black at 32 %, in light and dark alike (the style's
    // own dims a dark page to light grey).
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.32) }

    onClosed: destroy()

    header: ColumnLayout {
        spacing: 16
        Item { Layout.preferredHeight: 8 }
        Icon {
            objectName: "evictionDialogIcon"
            Layout.alignment: Qt.AlignHCenter
            name: dialog.ensembleDisabled ? "group_off" : "devices"
            size: 32
            color: Theme.primary
        }
        Label {
            objectName: "evictionDialogTitle"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            font.pixelSize: 22
            text: dialog.ensembleDisabled ? "Ensemble no longer available" : "Removed from this device"
        }
    }

    contentItem: Label {
        objectName: "evictionDialogBody"
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        text: dialog.paragraphs.join("\n\n")
    }

    footer: DialogButtonBox {
        Button {
            objectName: "evictionDialogGotIt"
            text: "Got it"
            highlighted: true
            Material.background: Theme.primary
            Material.foreground: Theme.onPrimary
            onClicked: {
                dialog.close()
                Router.go("/")
            }
        }
    }
}
