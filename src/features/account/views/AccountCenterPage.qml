// The account hub ("/account"): the personal account and every ensemble of
// the account, switching the working context, invitations and the user's
// open join requests, joining by code and creating an ensemble, and the
// profile and ensemble actions behind each tile's "more" button. The flows
// run in the hub's view model; this page shows its state and its sheets.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AppScaffold {
    id: page
    objectName: "accountCenterPage"
    title: "Account & Ensembles"
    // Reached from the drawer it has the drawer; pushed over another page, a way back.
    isSubPage: StackView.index > 0

    // Raised whenever the join code sheet sent a request: the "Waiting to
    // join" section starts afresh.
    property int joinRequestsReloadKey: 0
    // A deferred join code sheet is scheduled or open.
    property bool resumingJoin: false
    readonly property alias hub: hubModel
    readonly property var account: hubModel.account
    readonly property bool registered: account !== null && account.isRegistered
    readonly property var context: account !== null ? account.currentContext : null
    readonly property bool personalCurrent: context === null || !(context.isEnsemble && context.hasEnsemble)

    AccountCenterViewModel {
        id: hubModel
        objectName: "accountCenterViewModel"
        Component.onCompleted: start()
    }

    Connections {
        target: Router
        function onLocationChanged() { hubModel.routeShown(Router.currentName) }
    }
    onJoinRequestsReloadKeyChanged: hubModel.reloadJoinRequests()
    onRegisteredChanged: _resumeJoinIfPending()
    on_CurrentChanged: _resumeJoinIfPending()
    Connections {
        target: AccountFlags
        function onPendingJoinAfterAuthChanged() { page._resumeJoinIfPending() }
    }

    // After a sign-in that was started to join, the join code sheet opens by
    // itself, once, on the hub page that stays (not on one being replaced).
    function _resumeJoinIfPending() {
        if (!_current || !registered || !AccountFlags.pendingJoinAfterAuth || resumingJoin)
            return
        resumingJoin = true
        AccountFlags.pendingJoinAfterAuth = false
        resumeTimer.start()
    }
    Timer {
        id: resumeTimer
        interval: 0
        onTriggered: {
            // A hub page replaced meanwhile (the drawer's join entry leads
            // to the hub again) leaves the sheet to the page that follows.
            if (!page._current) {
                page.resumingJoin = false
                AccountFlags.pendingJoinAfterAuth = true
                return
            }
            page._openJoinSheet(function() { page.resumingJoin = false })
        }
    }

    function _openJoinSheet(after) {
        const sheet = joinSheet.createObject(page, { account: page.account })
        sheet.finished.connect(function(sent) {
            if (typeof after === "function")
                after()
            if (sent)
                page.joinRequestsReloadKey += 1
        })
        sheet.open()
    }

    function _askAuthRequired(then) {
        const dialog = authRequired.createObject(page)
        dialog.answered.connect(then)
        dialog.open()
    }

    function _join() {
        if (registered) {
            _openJoinSheet(null)
            return
        }
        _askAuthRequired(function(choice) {
            if (choice === "")
                return
            AccountFlags.pendingJoinAfterAuth = true
            Router.push(choice === "register" ? "/register" : "/signin")
        })
    }

    function _create() {
        if (registered) {
            Router.push("/ensembles/create").then(function(draft) {
                if (draft !== undefined && draft !== null)
                    hubModel.createEnsemble(draft)
            })
            return
        }
        _askAuthRequired(function(choice) {
            if (choice === "register")
                Router.push("/register")
            else if (choice === "signin")
                Router.push("/signin")
        })
    }

    function _tapPersonal() {
        if (!personalCurrent) {
            account.switchToLocal()
            Router.go("/")
        } else if (!registered) {
            Router.push("/register")
        }
    }

    function _tapEnsemble(ensembleId) {
        const error = account.trySwitchToEnsemble(ensembleId)
        if (error !== "")
            NoticeCenter.show(error)
        Router.go("/")
    }

    // --- the tiles' actions ---------------------------------------------------

    function _showPersonalActions() {
        const title = hubModel.personalTitle()
        const isRegistered = registered
        const actions = [{ key: "editProfile", title: "Edit profile", subtitle: "Picture and display name", icon: "edit" }]
        if (isRegistered) {
            actions.push({ key: "signOut", title: "Sign out", subtitle: "Your local library stays on this device",
                           icon: "logout" })
            actions.push({ key: "deleteAccount", title: "Delete account",
                           subtitle: "Removes your account on the server. Your local library stays on this device.",
                           icon: "delete_forever", danger: true, dividerBefore: true })
        }
        const sheet = actionsSheet.createObject(page, { actions: actions, heading: title })
        sheet.chosen.connect(function(key) {
            if (key === "editProfile")
                page._showProfileSheet(title, isRegistered)
            else if (key === "signOut")
                hubModel.signOut()
            else if (key === "deleteAccount")
                page._showDeleteAccountDialog()
        })
        sheet.open()
    }

    function _showDeleteAccountDialog() {
        const dialog = deleteAccountDialog.createObject(page, {
            openMembers: function(ensembleId) {
                if (page.StackView.status === StackView.Active)
                    Router.push(Router.path("ensemble-members", {id: ensembleId}))
            }
        })
        dialog.closedWith.connect(function(deleted) {
            if (deleted && page.StackView.status === StackView.Active)
                NoticeCenter.show("Account deleted")
        })
        dialog.open()
    }

    function _showProfileSheet(title, isRegistered) {
        profileSheet.createObject(page, { hub: hubModel, titleText: title, registered: isRegistered }).open()
    }

    function _showEnsembleActions(ensemble) {
        const admin = ensemble.role === "admin"
        const actions = []
        if (admin)
            actions.push({ key: "edit", title: "Edit ensemble", subtitle: "Picture, name and contact email", icon: "edit" })
        actions.push({ key: "leave", title: "Leave ensemble", subtitle: "Stop being a member", icon: "logout" })
        if (admin) {
            actions.push({ key: "delete", title: "Delete ensemble", subtitle: "Removes it for everyone",
                           icon: "delete_forever", danger: true })
        }
        const sheet = actionsSheet.createObject(page, { actions: actions, heading: ensemble.name })
        sheet.chosen.connect(function(key) {
            if (key === "edit")
                editSheet.createObject(page, { hub: hubModel, ensemble: ensemble }).open()
            else if (key === "leave")
                page._showLeaveDialog(ensemble)
            else if (key === "delete")
                page._showDeleteDialog(ensemble)
        })
        sheet.open()
    }

    function _showLeaveDialog(ensemble) {
        const id = ensemble.id
        confirmDialog.createObject(page, {
            objectName: "leaveEnsembleDialog",
            hub: hubModel,
            title: "Leave ensemble",
            message: "Leave \"" + ensemble.name + "\"? Its charts are removed from this device. An admin can invite you back.",
            confirmLabel: "Leave",
            actionKey: "leave:" + id,
            confirmAction: function() { hubModel.leaveEnsemble(id) }
        }).open()
    }

    function _showDeleteDialog(ensemble) {
        const id = ensemble.id
        confirmDialog.createObject(page, {
            objectName: "deleteEnsembleDialog",
            hub: hubModel,
            title: "Delete ensemble",
            message: "Delete \"" + ensemble.name + "\"? This removes it for everyone and cannot be undone.",
            confirmLabel: "Delete",
            danger: true,
            actionKey: "delete:" + id,
            confirmAction: function() { hubModel.deleteEnsemble(id) }
        }).open()
    }

    Component { id: joinSheet; JoinCodeSheet {} }
    Component { id: authRequired; AccountRequiredDialog {} }
    Component { id: actionsSheet; HubActionsSheet {} }
    Component { id: profileSheet; ProfileSheet {} }
    Component { id: editSheet; EditEnsembleSheet {} }
    Component { id: confirmDialog; HubConfirmDialog {} }
    Component { id: deleteAccountDialog; DeleteAccountDialog { destroyOnClose: true } }

    BusyIndicator {
        objectName: "accountCenterLoading"
        anchors.centerIn: parent
        visible: !hubModel.ready
        running: visible
    }

    Flickable {
        id: scroller
        objectName: "accountCenterScroll"
        visible: hubModel.ready
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(scroller.width - 48, 760)
            x: (scroller.width - width) / 2
            y: 16
            spacing: 12

            // Expired session.
            Rectangle {
                objectName: "sessionExpiredCard"
                visible: page.account !== null && page.account.sessionExpired
                Layout.fillWidth: true
                implicitHeight: expiredColumn.implicitHeight + 32
                radius: 16
                color: Theme.errorContainer
                ColumnLayout {
                    id: expiredColumn
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 8
                    RowLayout {
                        spacing: 12
                        Icon { name: "lock_clock"; color: Theme.onErrorContainer }
                        Label {
                            text: "Your session has expired"
                            font.pixelSize: 16
                            font.weight: Font.Medium
                            color: Theme.onErrorContainer
                            Layout.fillWidth: true
                        }
                    }
                    Label {
                        text: "Downloaded charts and setlists keep working. Sign in again to sync and manage your ensembles."
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        color: Theme.onErrorContainer
                        Layout.fillWidth: true
                    }
                    KitButton {
                        objectName: "sessionExpiredSignIn"
                        text: "Sign in"
                        iconName: "login"
                        onClicked: Router.push("/signin")
                    }
                }
            }

            SectionHeading { text: "Personal account" }
            AccountHubTile {
                objectName: "personalTile"
                moreName: "personalMore"
                title: hubModel.ready ? page._personalTitleText : ""
                subtitle: page._personalSubtitle
                selected: page.personalCurrent
                picture: Component {
                    AvatarCircle {
                        circleRadius: 20
                        iconName: "person"
                        bytes: page.account ? page.account.avatarBytes : ""
                    }
                }
                onClicked: page._tapPersonal()
                onMoreClicked: page._showPersonalActions()
            }

            SectionHeading { text: "Your ensembles" }
            Label {
                objectName: "noEnsembles"
                visible: page.account !== null && page.account.ensembles.length === 0
                text: "You haven't joined any ensembles yet."
                color: Theme.onSurfaceVariant
                font.pixelSize: 14
                Layout.leftMargin: 4
            }
            Repeater {
                model: page.account ? page.account.ensembles : []
                delegate: AccountHubTile {
                    required property var modelData
                    readonly property bool current: page.context !== null && page.context.isEnsemble
                                                    && page.context.ensembleId === modelData.id
                    objectName: "ensembleTile:" + modelData.id
                    moreName: "ensembleMore:" + modelData.id
                    title: modelData.name
                    subtitle: [modelData.email, current ? "" : "Tap to switch"].filter(s => s !== "").join(" · ")
                    selected: current
                    picture: Component {
                        EnsemblePicture {
                            ensemble: modelData
                            circleRadius: 20
                        }
                    }
                    onClicked: page._tapEnsemble(modelData.id)
                    onMoreClicked: page._showEnsembleActions(modelData)
                }
            }

            // Invitations.
            SectionHeading {
                objectName: "invitationsHeading"
                visible: page.registered && hubModel.invites.length > 0
                text: "Invitations"
            }
            Repeater {
                model: page.registered ? hubModel.invites : []
                delegate: Rectangle {
                    id: inviteCard
                    required property var modelData
                    objectName: "invite:" + modelData.id
                    Layout.fillWidth: true
                    implicitHeight: inviteRow.implicitHeight + 24
                    radius: 16
                    color: Theme.surfaceContainerLow
                    border.width: 1
                    border.color: Theme.outlineVariant
                    RowLayout {
                        id: inviteRow
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 12
                        spacing: 16
                        Icon { name: "mail"; color: Theme.primary }
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Label {
                                objectName: "inviteTitle"
                                text: inviteCard.modelData.ensembleName
                                textFormat: Text.PlainText
                                font.pixelSize: 16
                                font.weight: Font.Medium
                                color: Theme.onSurface
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Label {
                                objectName: "inviteSubtitle"
                                text: "Invited as " + inviteCard.modelData.role
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                color: Theme.onSurfaceVariant
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                        KitButton {
                            objectName: "decline:" + inviteCard.modelData.id
                            text: "Decline"
                            variant: "text"
                            busy: hubModel.runningAction === "decline:" + inviteCard.modelData.id
                            enabled: !hubModel.actionRunning
                            onClicked: hubModel.declineInvite(inviteCard.modelData.id)
                        }
                        KitButton {
                            objectName: "accept:" + inviteCard.modelData.id
                            text: "Accept"
                            busy: hubModel.runningAction === "accept:" + inviteCard.modelData.id
                            enabled: !hubModel.actionRunning
                            onClicked: hubModel.acceptInvite(inviteCard.modelData.id)
                        }
                    }
                }
            }

            // The user's own join requests, not answered yet.
            SectionHeading {
                objectName: "waitingHeading"
                visible: page.registered && hubModel.joinRequests.length > 0
                text: "Waiting to join"
            }
            Repeater {
                model: page.registered ? hubModel.joinRequests : []
                delegate: Rectangle {
                    id: requestCard
                    required property var modelData
                    objectName: "joinRequest:" + modelData.index
                    Layout.fillWidth: true
                    implicitHeight: 72
                    radius: 16
                    color: Theme.surfaceContainerLow
                    border.width: 1
                    border.color: Theme.outlineVariant
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        spacing: 16
                        Icon { name: "hourglass_top"; color: Theme.tertiary }
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Label {
                                text: requestCard.modelData.ensembleName
                                textFormat: Text.PlainText
                                font.pixelSize: 16
                                font.weight: Font.Medium
                                color: Theme.onSurface
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Label {
                                text: "Request sent - you'll get access when the admin admits you"
                                font.pixelSize: 14
                                color: Theme.onSurfaceVariant
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }

            Item { implicitHeight: 8 }
            KitButton {
                objectName: "joinEnsembleButton"
                Layout.fillWidth: true
                variant: "outlined"
                iconName: "qr_code_2"
                text: "Join ensemble"
                onClicked: page._join()
            }
            KitButton {
                objectName: "createEnsembleButton"
                Layout.fillWidth: true
                variant: "outlined"
                iconName: "group_add"
                text: "Create ensemble"
                busy: hubModel.runningAction === "create"
                enabled: !hubModel.actionRunning
                onClicked: page._create()
            }
        }
    }

    readonly property string _personalTitleText: {
        const name = account ? account.displayName.trim() : ""
        return name !== "" ? name : "Personal (local)"
    }
    readonly property string _personalSubtitle: {
        if (!account)
            return ""
        if (!registered)
            return "Tap to register or sign in"
        return [account.email, personalCurrent ? "" : "Tap to switch"].filter(s => s !== "").join(" · ")
    }

    component SectionHeading: Label {
        font.pixelSize: 14
        font.weight: Font.Medium
        color: Theme.primary
        Layout.topMargin: 12
        Layout.leftMargin: 4
    }
}
