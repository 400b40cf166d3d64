// "/forgot-password": a reset in two steps on one page. First a code for an
// e-mail address, then the code with a new password; completing it signs the
// user in and the page closes.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

AccountFormPage {
    id: page
    title: "Reset password"
    viewModel: vm

    ForgotPasswordViewModel {
        id: vm
        objectName: "resetViewModel"
        shown: page.onScreen
        onPasswordReset: {
            NoticeCenter.show("Password changed - you're signed in")
            if (Router.canPop)
                Router.pop()
            else
                Router.go("/")
        }
        onCodeSentChanged: {
            if (codeSent)
                code.field.forceActiveFocus()
            else
                email.field.forceActiveFocus()
        }
    }

    // The e-mail step.
    Label {
        visible: !vm.codeSent
        text: "Forgot your password?"
        textFormat: Text.PlainText
        font.pixelSize: 28
        color: Theme.onSurface
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.bottomMargin: 8
    }
    Label {
        visible: !vm.codeSent
        text: "Enter your account email and we'll send a 6-digit code to reset it."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 16
        color: Theme.onSurfaceVariant
        Layout.fillWidth: true
        Layout.bottomMargin: 16
    }
    FormTextField {
        id: email
        objectName: "resetEmail"
        visible: !vm.codeSent
        label: "Email"
        iconName: "email"
        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        errorText: vm.emailError
        Layout.fillWidth: true
        Component.onCompleted: field.forceActiveFocus()
    }
    KitButton {
        // Full width and full height: the form's main action.
        topInset: 0
        bottomInset: 0
        implicitHeight: 44
        objectName: "resetSendCode"
        visible: !vm.codeSent
        text: "Send code"
        busy: vm.busy
        enabled: !vm.busy
        Layout.fillWidth: true
        Layout.topMargin: 20
        onClicked: vm.sendCode(email.text)
    }

    // The code step.
    Label {
        visible: vm.codeSent
        text: "Enter your code"
        textFormat: Text.PlainText
        font.pixelSize: 28
        color: Theme.onSurface
        Layout.fillWidth: true
        Layout.bottomMargin: 8
    }
    Label {
        visible: vm.codeSent
        text: "Then choose a new password. Your other devices will be signed out."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 16
        color: Theme.onSurfaceVariant
        Layout.fillWidth: true
        Layout.bottomMargin: 16
    }
    FormTextField {
        id: code
        objectName: "resetCode"
        visible: vm.codeSent
        label: "6-digit code"
        iconName: "pin"
        inputMethodHints: Qt.ImhDigitsOnly
        errorText: vm.codeError
        Layout.fillWidth: true
        onAccepted: newPassword.field.forceActiveFocus()
    }
    FormTextField {
        id: newPassword
        objectName: "resetNewPassword"
        visible: vm.codeSent
        label: "New password"
        iconName: "lock"
        password: true
        errorText: vm.passwordError
        Layout.fillWidth: true
        Layout.topMargin: 12
    }
    KitButton {
        // Full width and full height: the form's main action.
        topInset: 0
        bottomInset: 0
        implicitHeight: 44
        objectName: "resetSetPassword"
        visible: vm.codeSent
        text: "Set new password"
        busy: vm.busy
        enabled: !vm.busy
        Layout.fillWidth: true
        Layout.topMargin: 20
        onClicked: vm.setNewPassword(code.text, newPassword.text)
    }
    KitButton {
        objectName: "resetResend"
        visible: vm.codeSent
        text: "Send a new code"
        variant: "text"
        enabled: !vm.busy
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        onClicked: vm.resendCode()
    }
    KitButton {
        objectName: "resetDifferentEmail"
        visible: vm.codeSent
        text: "Use a different email"
        variant: "text"
        enabled: !vm.busy
        Layout.alignment: Qt.AlignHCenter
        onClicked: {
            code.text = ""
            newPassword.text = ""
            vm.useDifferentEmail()
        }
    }

    Label {
        objectName: "resetError"
        visible: vm.errorText !== ""
        text: vm.errorText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.error
        Layout.fillWidth: true
        Layout.topMargin: 12
    }
    Label {
        objectName: "resetNotice"
        visible: vm.noticeText !== ""
        text: vm.noticeText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: Theme.onSurface
        Layout.fillWidth: true
        Layout.topMargin: 12
    }
}
