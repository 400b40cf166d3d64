// "/register": the first step of registering. E-mail, password, display name
// (made from the e-mail until the user edits it) and an optional photo; on
// success the verification page opens on top.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

AccountFormPage {
    id: page
    title: "Register"
    viewModel: vm
    // Set for good by the user's first edit of the name: the e-mail no longer
    // fills it then.
    property bool nameEdited: false

    RegisterViewModel {
        id: vm
        objectName: "registerViewModel"
        shown: page.onScreen
        onStarted: Router.push("/verify")
    }

    Label {
        text: "Register to create or join ensembles"
        textFormat: Text.PlainText
        font.pixelSize: 28
        color: Theme.onSurface
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.bottomMargin: 20
    }

    // The photo: a tap picks a picture file; a Tab stop of its own that
    // takes Enter and Space as the tap.
    Item {
        id: picker
        objectName: "registerPhoto"
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: 88 + 4
        implicitHeight: 88 + 4
        ToolTip.visible: photoArea.containsMouse
        ToolTip.text: "Add a photo"
        ToolTip.delay: 600
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: "Add a photo"
        Keys.onPressed: event => {
            if (ScreenKit.isActivationKey(event.key, event.modifiers)) {
                event.accepted = true
                if (!event.isAutoRepeat)
                    vm.pickPhoto()
            }
        }

        Rectangle {
            width: 88
            height: 88
            radius: 44
            color: Theme.surfaceContainerHighest
            FocusRing {
                shown: picker.activeFocus
            }
            AvatarImage {
                anchors.fill: parent
                source: vm.photoPath !== "" ? ScreenKit.pictureSource(vm.photoPath) : ""
            }
            Icon {
                visible: vm.photoPath === ""
                anchors.centerIn: parent
                name: "person_outline"
                size: 44
                color: Theme.onSurfaceVariant
            }
        }
        Rectangle {
            x: 88 + 2 - width
            y: 88 + 2 - height
            width: 30
            height: 30
            radius: 15
            color: Theme.primary
            border.width: 2
            border.color: Theme.surface
            Icon {
                anchors.centerIn: parent
                name: "photo_camera"
                size: 16
                color: Theme.onPrimary
            }
        }
        MouseArea {
            id: photoArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: vm.pickPhoto()
        }
    }
    Label {
        objectName: "registerPhotoCaption"
        text: vm.photoPath !== "" ? "Photo added" : "Add a photo (optional)"
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.onSurfaceVariant
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 6
        Layout.bottomMargin: 20
    }

    Label {
        text: "You'll sign in with your email"
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.Medium
        color: Theme.onSurfaceVariant
        Layout.fillWidth: true
        Layout.bottomMargin: 8
    }
    FormTextField {
        id: email
        objectName: "registerEmail"
        label: "Email"
        iconName: "email"
        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        errorText: vm.emailError
        Layout.fillWidth: true
        onAccepted: password.field.forceActiveFocus()
        onTextChanged: {
            if (page.nameEdited)
                return
            const suggested = vm.nameFromEmail(text)
            if (suggested !== name.text) {
                name.text = suggested
                name.field.cursorPosition = suggested.length
            }
        }
        Component.onCompleted: field.forceActiveFocus()
    }
    FormTextField {
        id: password
        objectName: "registerPassword"
        label: "Password"
        iconName: "lock"
        password: true
        errorText: vm.passwordError
        Layout.fillWidth: true
        Layout.topMargin: 12
        onAccepted: name.field.forceActiveFocus()
    }
    FormTextField {
        id: name
        objectName: "registerName"
        label: "Display name"
        iconName: "badge"
        helperText: "How your bandmates will see you"
        inputMethodHints: Qt.ImhNoPredictiveText
        errorText: vm.nameError
        Layout.fillWidth: true
        Layout.topMargin: 20
        onEdited: page.nameEdited = true
    }
    Label {
        objectName: "registerError"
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
        objectName: "registerSubmit"
        text: "Register"
        busy: vm.busy
        enabled: !vm.busy
        Layout.fillWidth: true
        Layout.topMargin: 20
        onClicked: vm.submit(email.text, password.text, name.text)
    }
    KitButton {
        objectName: "registerSignIn"
        text: "Already have an account? Sign in"
        variant: "text"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        onClicked: Router.replace("/signin")
    }
    KitButton {
        objectName: "registerSkip"
        text: "Skip for now"
        variant: "text"
        Layout.alignment: Qt.AlignHCenter
        onClicked: Router.back()
    }
}
