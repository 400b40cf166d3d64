// "Reject request": asks before a join request is refused.
import QtQuick
import QtQuick.Controls
import Tambrel

AnswerDialog {
    id: dialog
    objectName: "rejectRequestDialog"
    property string name

    title: "Reject request"
    confirmLabel: "Reject"

    contentItem: Label {
        objectName: "rejectRequestMessage"
        text: "Reject " + dialog.name + "? They can scan the code again later."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.onSurfaceVariant
        font.pixelSize: 14
    }
}
