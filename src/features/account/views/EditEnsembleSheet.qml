// The admin's edit sheet of an ensemble on the account hub: its picture, name
// and contact e-mail. Only what changed is sent; the sheet stays open, its
// fields held, while the change runs.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

BottomSheet {
    id: sheet
    keyboardInset: true
    objectName: "editEnsembleSheet"
    property var hub: null
    property var ensemble: null
    property string pickedPath: ""
    readonly property string _key: ensemble ? "editEnsemble:" + ensemble.id : ""
    readonly property bool busy: hub !== null && hub.runningAction === _key

    destroyOnClose: true
    closePolicy: busy ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Connections {
        target: sheet.hub
        function onActionFinished(key, ok) {
            if (key === sheet._key && ok)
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
            text: "Edit ensemble"
            font.pixelSize: 22
            color: Theme.onSurface
        }
        RowLayout {
            spacing: 16
            Loader {
                sourceComponent: sheet.pickedPath !== "" ? pickedPreview : currentPicture
            }
            KitButton {
                objectName: "editEnsemblePicture"
                enabled: !sheet.busy
                text: "Change picture"
                iconName: "photo_camera"
                variant: "outlined"
                onClicked: FilePicker.pickImagePath("Choose the ensemble's picture").then(path => {
                    if (path !== "" && sheet.visible)
                        sheet.pickedPath = path
                })
            }
        }
        HubTextField {
            id: nameField
            objectName: "editEnsembleName"
            field.objectName: "editEnsembleNameField"
            Layout.fillWidth: true
            label: "Ensemble Name"
            iconName: "badge"
            enabled: !sheet.busy
            text: sheet.ensemble ? sheet.ensemble.name : ""
        }
        HubTextField {
            id: emailField
            objectName: "editEnsembleEmail"
            field.objectName: "editEnsembleEmailField"
            Layout.fillWidth: true
            label: "Contact Email"
            iconName: "email"
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            helperText: "Shown to members. Leave empty for none."
            enabled: !sheet.busy
            text: sheet.ensemble ? sheet.ensemble.email : ""
        }
        KitButton {
            objectName: "editEnsembleSave"
            Layout.fillWidth: true
            text: "Save"
            busy: sheet.busy
            enabled: !(sheet.hub && sheet.hub.actionRunning)
            onClicked: sheet.hub.saveEnsemble(sheet.ensemble.id, nameField.text, emailField.text, sheet.pickedPath)
        }
    }

    Component {
        id: pickedPreview
        AvatarCircle {
            circleRadius: 32
            iconName: "groups"
            source: ScreenKit.pictureSource(sheet.pickedPath)
        }
    }
    Component {
        id: currentPicture
        EnsemblePicture {
            ensemble: sheet.ensemble
            circleRadius: 32
        }
    }
}
