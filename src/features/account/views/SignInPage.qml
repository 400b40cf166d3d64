// "/signin": e-mail and password, both trimmed on their way to the server.
// After signing in it returns where the user came from, or leads to the
// account hub when the user had asked to join an ensemble.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

AccountFormPage {
    id: page
    title: "Sign in"
    viewModel: vm

    SignInViewModel {
        id: vm
        objectName: "signInViewModel"
        shown: page.onScreen
        onSignedIn: {
            NoticeCenter.show("Signed in")
            if (AccountFlags.pendingJoinAfterAuth)
                Router.go("/account")
            else if (Router.canPop)
                Router.pop()
            else
                Router.go("/")
        }
    }

    Label {
        text: "Welcome back"
        textFormat: Text.PlainText
        font.pixelSize: 28
        color: Theme.onSurface
        Layout.fillWidth: true
        Layout.bottomMargin: 24
        wrapMode: Text.Wrap
    }
    FormTextField {
        id: email
        objectName: "signInEmail"
        label: "Email"
        iconName: "email"
        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        errorText: vm.emailError
        Layout.fillWidth: true
        onAccepted: password.field.forceActiveFocus()
        Component.onCompleted: field.forceActiveFocus()
    }
    FormTextField {
        id: password
        objectName: "signInPassword"
        label: "Password"
        iconName: "lock"
        password: true
        errorText: vm.passwordError
        Layout.fillWidth: true
        Layout.topMargin: 12
    }
    Label {
        objectName: "signInError"
        visible: vm.errorText !== ""
        text: vm.errorText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.error
        Layout.fillWidth: true
        Layout.topMargin: 12
    }
    KitButton {
        // Full width and full height: the form's main action.
        topInset: 0
        bottomInset: 0
        implicitHeight: 44
        id: submitButton
        objectName: "signInSubmit"
        text: "Sign in"
        busy: vm.busy
        enabled: !vm.busy
        Layout.fillWidth: true
        Layout.topMargin: 20
        onClicked: vm.submit(email.text, password.text)
    }
    KitButton {
        objectName: "signInForgot"
        text: "Forgot password?"
        variant: "text"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        onClicked: Router.push("/forgot-password")
    }
    KitButton {
        objectName: "signInRegister"
        text: "Don't have an account? Register"
        variant: "text"
        Layout.alignment: Qt.AlignHCenter
        onClicked: Router.replace("/register")
    }
}
