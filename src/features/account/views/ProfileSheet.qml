// The profile sheet of the account hub: the account's picture and display
// name. Without an account the name stays on this device, and the sheet
// offers registering or signing in instead of a picture.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

BottomSheet {
    id: sheet
    keyboardInset: true
    objectName: "profileSheet"
    property var hub: null
    property string titleText
    property bool registered: false
    property string pickedPath: ""
    readonly property bool busy: hub !== null && hub.runningAction === "profile"

    destroyOnClose: true
    closePolicy: busy ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Connections {
        target: sheet.hub
        function onActionFinished(key, ok) {
            if (key === "profile" && ok)
                sheet.close()
        }
    }

    ColumnLayout {
        spacing: 16
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.bottomMargin: 8

        Label {
            text: "Profile"
            font.pixelSize: 22
            color: Theme.onSurface
        }
        RowLayout {
            spacing: 16
            AvatarCircle {
                objectName: "profileAvatar"
                circleRadius: 28
                iconName: "person"
                source: sheet.pickedPath !== "" ? ScreenKit.pictureSource(sheet.pickedPath) : ""
                bytes: sheet.pickedPath === "" && sheet.hub && sheet.hub.account ? sheet.hub.account.avatarBytes : ""
            }
            KitButton {
                objectName: "profileChangeAvatar"
                visible: sheet.registered
                enabled: !sheet.busy
                text: "Change avatar"
                iconName: "edit"
                variant: "outlined"
                onClicked: FilePicker.pickImagePath("Choose your picture").then(path => {
                    if (path !== "" && sheet.visible)
                        sheet.pickedPath = path
                })
            }
        }
        HubTextField {
            id: nameField
            objectName: "profileName"
            field.objectName: "profileNameField"
            Layout.fillWidth: true
            label: "Name"
            iconName: "badge"
            enabled: !sheet.busy
            text: sheet.titleText
            onSubmitted: save.clicked()
        }
        KitButton {
            id: save
            objectName: "profileSave"
            Layout.fillWidth: true
            text: "Save"
            busy: sheet.busy
            enabled: !(sheet.hub && sheet.hub.actionRunning)
            onClicked: sheet.hub.saveProfile(nameField.text, sheet.pickedPath)
        }
        KitButton {
            objectName: "profileRegister"
            visible: !sheet.registered
            Layout.fillWidth: true
            text: "Register"
            variant: "outlined"
            onClicked: {
                sheet.close()
                Router.push("/register")
            }
        }
        KitButton {
            objectName: "profileSignIn"
            visible: !sheet.registered
            Layout.alignment: Qt.AlignRight
            text: "Sign in"
            variant: "text"
            onClicked: {
                sheet.close()
                Router.push("/signin")
            }
        }
    }
}
