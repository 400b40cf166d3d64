// "/verify": the second step of registering. The six-digit code from the
// e-mail completes the registration, which signs the user in; the page then
// leads to the account hub. A new code can be asked for meanwhile.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

AccountFormPage {
    id: page
    title: "Verify your email"
    viewModel: vm

    VerifyEmailViewModel {
        id: vm
        objectName: "verifyViewModel"
        shown: page.onScreen
        onVerified: {
            NoticeCenter.show("Account created")
            Router.go("/account")
        }
        onResent: NoticeCenter.show("A new code was sent")
    }

    Label {
        text: "Enter your code"
        textFormat: Text.PlainText
        font.pixelSize: 28
        color: Theme.onSurface
        Layout.fillWidth: true
        Layout.bottomMargin: 8
    }
    Label {
        objectName: "verifyExplanation"
        readonly property string pending: vm.ready ? vm.pendingEmail() : ""
        text: pending !== "" ? "We sent a 6-digit code to " + pending + ". Enter it within 15 minutes."
                             : "We sent a 6-digit code to your email."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 16
        color: Theme.onSurfaceVariant
        Layout.fillWidth: true
        Layout.bottomMargin: 16
    }
    FormTextField {
        id: code
        objectName: "verifyCode"
        label: "6-digit code"
        iconName: "pin"
        // Typed or pasted text keeps only its digits, at most six of them.
        maxLength: 64
        counterMax: 6
        showCounter: true
        inputMethodHints: Qt.ImhDigitsOnly
        errorText: vm.codeError
        Layout.fillWidth: true
        Component.onCompleted: field.forceActiveFocus()
        // Enter in the field is "Verify & register", while that can be pressed.
        onAccepted: if (submit.enabled) submit.clicked()
        onTextChanged: {
            const digits = vm.digitsOnly(text)
            if (digits !== text) {
                text = digits
                field.cursorPosition = digits.length
            }
        }
    }
    Label {
        objectName: "verifyError"
        visible: vm.errorText !== ""
        text: vm.errorText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.error
        Layout.fillWidth: true
        Layout.topMargin: 8
    }
    KitButton {
        // Full width and full height: the form's main action.
        topInset: 0
        bottomInset: 0
        implicitHeight: 44
        id: submit
        objectName: "verifySubmit"
        text: "Verify & register"
        busy: vm.verifying
        enabled: !vm.verifying
        Layout.fillWidth: true
        Layout.topMargin: 12
        onClicked: vm.verify(code.text)
    }
    KitButton {
        objectName: "verifyResend"
        text: "Resend code"
        variant: "text"
        enabled: !vm.resending
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        onClicked: vm.resend()
    }
    Label {
        text: "No code after a few minutes? If you've registered before, sign in instead."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Theme.onSurfaceVariant
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
        Layout.topMargin: 16
    }
    KitButton {
        objectName: "verifySignIn"
        text: "Already have an account? Sign in"
        variant: "text"
        Layout.alignment: Qt.AlignHCenter
        onClicked: Router.go("/signin")
    }
}
