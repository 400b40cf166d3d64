// "Invite someone": an e-mail address and the role offered (Member or Guest;
// admins cannot be invited).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AnswerDialog {
    id: dialog
    objectName: "inviteDialog"

    title: "Invite someone"
    confirmLabel: "Send invite"
    confirmValue: function() { return { email: email.text, role: role.currentValue } }
    onOpened: email.forceActiveFocus()

    contentItem: ColumnLayout {
        spacing: 12
        TextField {
            id: email
            objectName: "inviteEmail"
            Layout.fillWidth: true
            placeholderText: "Email"
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            selectByMouse: true
            font.pixelSize: 16
        }
        Label {
            text: "Role"
            color: Theme.onSurfaceVariant
            font.pixelSize: 12
        }
        KitComboBox {
            id: role
            objectName: "inviteRole"
            Layout.fillWidth: true
            textRole: "label"
            valueRole: "role"
            model: [{ label: "Member", role: "user" }, { label: "Guest", role: "guest" }]
        }
    }
}
