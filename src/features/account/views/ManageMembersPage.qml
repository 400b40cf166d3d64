// The "/ensembles/:id/members" page: join requests, pending invitations and
// the members with their roles, parts and setlists, and every change an admin
// makes to them. The flows run in the view model; this page shows its lists
// and the dialogs it asks for, and answers them.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AppScaffold {
    id: page
    objectName: "manageMembersPage"
    // Reached from the drawer it has the drawer; pushed over another page, a way back.
    isSubPage: StackView.index > 0
    property string ensembleId
    readonly property alias viewModel: vm

    title: "Manage people"
    floatingActionButton: inviteButton

    MembersViewModel {
        id: vm
        objectName: "membersViewModel"
        ensembleId: page.ensembleId
        Component.onCompleted: start()
        onDialogRequested: (token, kind, args) => page._openDialog(token, kind, args)
    }

    function _openDialog(token, kind, args) {
        if (kind === "confirmRemove") {
            ScreenKit.confirmDelete(page, args.title, args.message, args.confirmLabel)
                .then(ok => vm.answer(token, ok))
            return
        }
        const component = kind === "multiSelect" ? multiSelectDialog
                        : kind === "role" ? roleDialog
                        : kind === "displayName" ? nameDialog
                        : kind === "reject" ? rejectDialog
                        : kind === "invite" ? inviteDialog : null
        if (!component) {
            vm.answer(token, null)
            return
        }
        const props = { token: token, destroyOnClose: true }
        if (kind === "multiSelect") {
            props.title = args.title
            props.choices = args.choices
            props.working = args.selected.slice()
        } else if (kind === "role" || kind === "displayName") {
            props.current = args.current
        } else if (kind === "reject") {
            props.name = args.name
        }
        const dialog = component.createObject(page, props)
        dialog.answered.connect(vm.answer)
        dialog.open()
    }

    function _showQrSheet() {
        const sheet = qrSheet.createObject(page, { ensembleId: page.ensembleId, ensembleName: vm.ensembleName,
                                                   destroyOnClose: true })
        sheet.open()
    }

    Component { id: multiSelectDialog; MultiSelectDialog {} }
    Component { id: roleDialog; ChangeRoleDialog {} }
    Component { id: nameDialog; DisplayNameDialog {} }
    Component { id: rejectDialog; RejectRequestDialog {} }
    Component { id: inviteDialog; InviteDialog {} }
    Component { id: qrSheet; JoinQrSheet {} }

    InviteOptionsSheet {
        id: inviteOptions
        onQrChosen: page._showQrSheet()
        onEmailChosen: vm.invite()
    }

    ExtendedFab {
        id: inviteButton
        objectName: "inviteButton"
        visible: vm.state !== ScreenKind.Error
        enabled: !vm.actionRunning
        iconName: "person_add"
        label: "Invite"
        onClicked: inviteOptions.open()
    }

    BusyIndicator {
        objectName: "membersLoading"
        anchors.centerIn: parent
        visible: vm.state === ScreenKind.Loading
        running: visible
    }

    ErrorState {
        objectName: "membersError"
        anchors.fill: parent
        visible: vm.state === ScreenKind.Error
        title: "Couldn't load people"
        errorMessage: vm.errorMessage
        errorKind: vm.errorKind
        onRetry: vm.retry()
    }

    ListView {
        id: list
        objectName: "membersList"
        anchors.fill: parent
        visible: vm.state === ScreenKind.Content
        clip: true
        model: vm.rows
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}
        // Kept clear of the floating button.
        footer: Item { width: list.width; height: 88 }

        delegate: Loader {
            id: row
            required property int index
            required property int kind
            required property string key
            required property string title
            required property string subtitle
            required property string avatarId
            required property string letter
            required property string pill
            required property string role
            width: ListView.view.width
            sourceComponent: kind === PeopleRowsModel.Header ? header
                           : kind === PeopleRowsModel.Divider ? divider
                           : kind === PeopleRowsModel.Request ? requestRow
                           : kind === PeopleRowsModel.Invite ? inviteRow : memberRow

            Component {
                id: header
                Label {
                    objectName: "membersHeader:" + row.title
                    text: row.title
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    color: Theme.onSurface
                    leftPadding: 16
                    topPadding: 16
                    bottomPadding: 8
                }
            }
            Component {
                id: divider
                Item {
                    implicitHeight: 17
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 1
                        color: Theme.outlineVariant
                    }
                }
            }
            Component {
                id: requestRow
                PersonTile {
                    objectName: "request:" + row.key
                    title: row.title
                    subtitle: row.subtitle
                    enabled: !vm.actionRunning
                    picture: Component {
                        Loader {
                            sourceComponent: row.avatarId !== "" ? requestPicture : plainCircle
                            Component {
                                id: requestPicture
                                CachedAvatar {
                                    ensembleId: page.ensembleId
                                    ownerSource: "joinRequest"
                                    ownerId: row.key
                                    avatarId: row.avatarId
                                    circleRadius: 20
                                }
                            }
                            Component {
                                id: plainCircle
                                AvatarCircle { circleRadius: 20; iconName: "person_outline" }
                            }
                        }
                    }
                    trailing: Component {
                        RowLayout {
                            spacing: 0
                            KitButton {
                                objectName: "admit:" + row.key
                                text: "Admit"
                                enabled: !vm.actionRunning
                                busy: vm.runningAction === "admit:" + row.key
                                onClicked: vm.admit(row.key, "user")
                            }
                            RowActionsMenu {
                                objectName: "requestMenu:" + row.key
                                enabled: !vm.actionRunning
                                actions: [
                                    RowAction { label: "Admit as guest"; icon: "person"; onSelected: vm.admit(row.key, "guest") },
                                    RowAction { label: "Reject"; icon: "person_off"; destructive: true; onSelected: vm.rejectRequest(row.key) }
                                ]
                            }
                        }
                    }
                }
            }
            Component {
                id: inviteRow
                PersonTile {
                    objectName: "invite:" + row.key
                    title: row.title
                    subtitle: row.subtitle
                    enabled: !vm.actionRunning
                    picture: Component {
                        Item {
                            implicitWidth: 40
                            implicitHeight: 40
                            Icon { anchors.centerIn: parent; name: "mail_outline"; color: Theme.onSurfaceVariant }
                        }
                    }
                    trailing: Component {
                        KitButton {
                            objectName: "revoke:" + row.key
                            text: "Revoke"
                            variant: "text"
                            enabled: !vm.actionRunning
                            busy: vm.runningAction === "revoke:" + row.key
                            onClicked: vm.revokeInvite(row.key)
                        }
                    }
                }
            }
            Component {
                id: memberRow
                PersonTile {
                    objectName: "member:" + row.key
                    // A click assigns the parts: a Tab stop (a request's or an
                    // invitation's row only holds its buttons).
                    focusPolicy: Qt.TabFocus
                    title: row.title
                    subtitle: row.subtitle
                    enabled: !vm.actionRunning
                    busy: vm.runningAction.endsWith(":" + row.key)
                    onClicked: vm.assignParts(row.key)
                    picture: Component {
                        Loader {
                            sourceComponent: row.avatarId !== "" ? memberPicture : letterCircle
                            Component {
                                id: memberPicture
                                MemberAvatar {
                                    ensembleId: page.ensembleId
                                    memberId: row.key
                                    avatarId: row.avatarId
                                }
                            }
                            Component {
                                id: letterCircle
                                Rectangle {
                                    objectName: "memberLetter"
                                    implicitWidth: 40
                                    implicitHeight: 40
                                    radius: 20
                                    color: Theme.primaryContainer
                                    Label {
                                        anchors.centerIn: parent
                                        text: row.letter
                                        textFormat: Text.PlainText
                                        font.pixelSize: 16
                                        font.weight: Font.Medium
                                        color: Theme.onPrimaryContainer
                                    }
                                }
                            }
                        }
                    }
                    trailing: Component {
                        RowLayout {
                            spacing: 4
                            StatusPill {
                                objectName: "gapPill:" + row.key
                                visible: row.pill !== ""
                                text: row.pill
                            }
                            RowActionsMenu {
                                objectName: "memberMenu:" + row.key
                                enabled: !vm.actionRunning
                                actions: [
                                    RowAction { label: "Assign parts"; icon: "piano"; onSelected: vm.assignParts(row.key) },
                                    RowAction { label: "Assign setlists"; icon: "queue_music"; shown: row.role === "guest"; onSelected: vm.assignSetlists(row.key) },
                                    RowAction { label: "Edit display name"; icon: "badge"; onSelected: vm.editDisplayName(row.key) },
                                    RowAction { label: "Change role"; icon: "shield"; onSelected: vm.changeRole(row.key) },
                                    RowAction { label: "Remove from ensemble"; icon: "person_remove"; destructive: true; onSelected: vm.removeMember(row.key) }
                                ]
                            }
                        }
                    }
                }
            }
        }
    }
}
