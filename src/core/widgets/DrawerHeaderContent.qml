// The top of the drawer: who and where the user is, and the "Switch" button
// that opens the account switcher.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

Rectangle {
    id: header
    objectName: "drawerHeader"
    property ShellAccount account: null
    signal switchRequested()

    readonly property bool ready: account !== null && account.ready
    readonly property bool _ensemble: ready && account.inEnsemble
    readonly property string name: !ready ? ""
                                   : _ensemble ? account.currentEnsemble.name
                                   : account.registered ? account.displayName : "Personal (local)"
    readonly property string subtitle: !ready ? ""
                                       : _ensemble ? account.currentEnsemble.email
                                       : account.registered ? account.email : "Register to join ensembles"

    color: Theme.primaryContainer
    implicitHeight: ready ? column.implicitHeight + 32 : 160

    ColumnLayout {
        id: column
        visible: header.ready
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        anchors.topMargin: 20
        spacing: 12

        Loader {
            objectName: "drawerHeaderPicture"
            sourceComponent: header._ensemble ? ensemblePicture : personalPicture
        }

        RowLayout {
            spacing: 12
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Label {
                    objectName: "drawerHeaderName"
                    text: header.name
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    color: Theme.onPrimaryContainer
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "drawerHeaderSubtitle"
                    visible: header.subtitle !== ""
                    text: header.subtitle
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.onPrimaryContainer
                    opacity: 0.9
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }
            }
            KitButton {
                objectName: "drawerSwitchButton"
                variant: "outlined"
                iconName: "swap_horiz"
                text: "Switch"
                contentColor: Theme.onPrimaryContainer
                leftPadding: 12
                rightPadding: 16
                implicitHeight: 36
                onClicked: header.switchRequested()
            }
        }
    }

    Component {
        id: ensemblePicture
        EnsemblePicture {
            ensemble: header.account.currentEnsemble
            circleRadius: 32
            iconSize: 40
        }
    }
    Component {
        id: personalPicture
        AvatarCircle {
            circleRadius: 32
            iconSize: 40
            iconName: "person"
            bytes: header.account.avatarBytes
        }
    }
}
