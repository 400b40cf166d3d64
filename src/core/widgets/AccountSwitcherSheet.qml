// The account switcher: a bottom sheet listing the personal context and every
// ensemble of the account. Each action switches (or not), closes the sheet and
// the drawer, and then navigates.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

BottomSheet {
    id: sheet
    objectName: "accountSwitcher"
    color: Theme.surfaceContainer
    property ShellAccount account: null
    // Called after the sheet has closed, before navigating.
    property var closeDrawer: null

    readonly property bool ready: account !== null && account.ready
    readonly property bool _personalCurrent: ready && !account.inEnsemble
    readonly property string _personalTitle: ready && account.registered && account.displayName !== ""
                                             ? account.displayName : "Personal (local)"

    // Switch first (the router is looked up before), then close both, then go.
    function _act(effect, navigate) {
        if (effect)
            effect()
        sheet.close()
        if (typeof closeDrawer === "function")
            closeDrawer()
        navigate()
    }

    BusyIndicator {
        visible: !sheet.ready
        running: visible
        Layout.alignment: Qt.AlignHCenter
        Layout.margins: 24
    }
    Label {
        visible: sheet.ready
        text: "Switch"
        font.pixelSize: 22
        color: Theme.onSurface
        Layout.leftMargin: 24
        Layout.topMargin: 8
        Layout.bottomMargin: 8
    }
    SectionLabel { visible: sheet.ready; text: "PERSONAL" }
    SwitcherTile {
        objectName: "switcherPersonal"
        visible: sheet.ready
        title: sheet._personalTitle
        subtitle: sheet.ready && account.registered && account.displayName !== "" ? "Personal (local)" : ""
        selected: sheet._personalCurrent
        picture: Component {
            AvatarCircle {
                circleRadius: 20
                iconSize: 22
                iconName: "person"
                bytes: sheet.account.avatarBytes
            }
        }
        onClicked: sheet._act(function() { sheet.account.switchToPersonal() }, function() { Router.go("/") })
    }
    SectionLabel { visible: sheet.ready; text: "YOUR ENSEMBLES" }

    // Registered, no ensembles yet.
    Label {
        visible: sheet.ready && account.registered && account.ensembles.length === 0
        text: "You haven't joined any ensembles yet."
        color: Theme.onSurfaceVariant
        font.pixelSize: 14
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.bottomMargin: 4
    }
    SwitcherTile {
        objectName: "switcherJoin"
        visible: sheet.ready && account.registered && account.ensembles.length === 0
        isAction: true
        iconName: "qr_code_scanner"
        title: "Join an ensemble"
        onClicked: sheet._act(function() { sheet.account.joinAfterSignIn() },
                              function() { Router.go("/account") })
    }
    // In a positioner, not straight in the layout: every new ensemble
    // list makes new tiles, and a layout that lost tiles while the
    // sheet was out of the window crashed when it came back.
    Column {
        Layout.fillWidth: true
        Repeater {
            model: sheet.ready && account.registered ? account.ensembles : []
            delegate: SwitcherTile {
                required property var modelData
                required property int index
                width: parent ? parent.width : 0
                objectName: "switcherEnsemble:" + modelData.id
                title: modelData.name
                subtitle: modelData.role === "admin" ? "Admin" : ""
                selected: sheet.ready && sheet.account.inEnsemble && sheet.account.currentEnsembleId === modelData.id
                picture: Component {
                    EnsemblePicture {
                        ensemble: modelData
                        circleRadius: 20
                    }
                }
                onClicked: {
                    const id = modelData.id
                    sheet._act(function() {
                        const error = sheet.account.switchToEnsemble(id)
                        if (error !== "")
                            NoticeCenter.show(error)
                    }, function() { Router.go("/") })
                }
            }
        }
    }

    // Not registered.
    Label {
        visible: sheet.ready && !account.registered
        text: "Register to join ensembles and share charts with the people you play with."
        color: Theme.onSurfaceVariant
        font.pixelSize: 14
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.bottomMargin: 4
    }
    SwitcherTile {
        objectName: "switcherRegister"
        visible: sheet.ready && !account.registered
        isAction: true
        iconName: "person_add"
        title: "Register"
        onClicked: sheet._act(null, function() { Router.push("/register") })
    }

    MenuSeparator {
        visible: sheet.ready && account.registered
        Layout.fillWidth: true
    }
    SwitcherTile {
        objectName: "switcherAccount"
        visible: sheet.ready && account.registered
        isAction: true
        iconName: "group_add"
        title: "Account & Ensembles"
        onClicked: sheet._act(null, function() { Router.go("/account") })
    }

    component SectionLabel: Label {
        font.pixelSize: 11
        font.weight: Font.Medium
        font.letterSpacing: 0.8
        color: Theme.onSurfaceVariant
        Layout.leftMargin: 24
        Layout.topMargin: 12
        Layout.bottomMargin: 4
    }

    component SwitcherTile: ItemDelegate {
        id: tile
        // The keyboard focus mark, inside the row.
        FocusRing {
            gap: -2
            z: 1
            shown: tile.visualFocus
        }
        // A delegate takes no focus of its own; each row is a Tab stop.
        focusPolicy: Qt.TabFocus
        property string title
        property string subtitle
        property bool selected: false
        property bool isAction: false
        property string iconName
        property Component picture: null

        Layout.fillWidth: true
        implicitHeight: subtitle !== "" ? 64 : 56
        leftPadding: 24
        rightPadding: 24
        hoverEnabled: true

        background: Rectangle {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            radius: height / 2
            color: tile.selected ? Theme.secondaryContainer : "transparent"
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: Theme.onSurface
                opacity: tile.down ? 0.12 : tile.hovered ? 0.08 : 0
            }
        }
        contentItem: RowLayout {
            spacing: 16
            Loader {
                visible: !tile.isAction
                sourceComponent: tile.picture
            }
            Icon {
                visible: tile.isAction
                name: tile.iconName
                color: Theme.primary
            }
            ColumnLayout {
                spacing: 0
                Layout.fillWidth: true
                Label {
                    objectName: "switcherTileTitle"
                    text: tile.title
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: tile.isAction ? Font.Medium : Font.Normal
                    color: tile.isAction ? Theme.primary : tile.selected ? Theme.onSecondaryContainer : Theme.onSurface
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    visible: tile.subtitle !== ""
                    text: tile.subtitle
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: tile.selected ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
            Icon {
                objectName: "switcherCheck"
                visible: tile.selected
                name: "check"
                color: Theme.primary
            }
        }
    }
}
