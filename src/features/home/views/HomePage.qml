// The page of the route "/": the personal reader (the welcome page, the reader
// inside its overlay with the bottom bar, the empty-setlist page, an error or
// a spinner), or in an ensemble context the ensemble's reader.
import QtQuick
import QtQuick.Controls
import Tambrel

AppScaffold {
    id: page
    objectName: "homePage"

    // The route's "setlist" query as a number, or null.
    property var setlist: null

    readonly property AccountScopeState scope: AccountScope.current
    readonly property bool ensemble: scope !== null && scope.accountContext.isEnsemble
                                     && scope.accountContext.hasEnsemble
    readonly property alias controller: ctrl
    // The personal reader's core, once the controller made its view model.
    readonly property ReaderCore reader: ctrl.reader
    readonly property bool welcome: ctrl.showsWelcome

    title: ensemble ? scope.accountContext.ensemble.name : ctrl.pageTitle
    showAppBar: !ensemble && welcome
    isSubPage: false
    homeAction: ensemble ? null : function() { ctrl.reselected() }

    HomePageController {
        id: ctrl
        setlist: page.setlist
        musicRepository: page.scope ? page.scope.musicRepository : null
        setlistRepository: page.scope ? page.scope.setlistRepository : null
        onGoRequested: (location) => Router.go(location)
        onPushRequested: (location) => Router.push(location)
    }
    Component.onCompleted: ctrl.start()
    // The router view hands the key focus over through this: when the page
    // has come in, and when the focus fell to nobody (a dialog or a menu
    // over the reader closed).
    function takeKeyFocus() {
        if (!body.item)
            return
        if (page.ensemble)
            body.item.focusRequested()
        else if (typeof body.item.takeKeyFocus === "function")
            body.item.takeKeyFocus()
    }
    StackView.onActivated: takeKeyFocus()

    ContextSwitchBanner {
        anchors.fill: parent
        context: page.scope ? page.scope.accountContext : undefined
        hasAppBar: page.showAppBar

        Loader {
            id: body
            objectName: "homeBody"
            anchors.fill: parent
            sourceComponent: page.ensemble ? ensembleBody
                           : ctrl.showsSpinner ? spinner
                           : page.welcome ? welcomePage
                           : readerScaffold
            // A reader body made after the page came in takes the focus itself.
            onLoaded: if (page.ensemble && page.StackView.status === StackView.Active) item.focusRequested()
        }
    }

    Component {
        id: spinner
        Item {
            BusyIndicator {
                objectName: "homeSpinner"
                anchors.centerIn: parent
                running: true
            }
        }
    }

    Component {
        id: welcomePage
        EmptyHome {
            busy: ctrl.busy
            onExampleChosen: ctrl.tryExampleChart()
            onLibraryChosen: Router.go("/library")
            onJoinChosen: ctrl.joinEnsemble()
        }
    }

    Component {
        id: ensembleBody
        EnsembleReaderBody {
            ensembleId: page.scope.accountContext.ensembleId
            ensembleName: page.scope.accountContext.ensemble.name
            onMenuRequested: page.openDrawer()
        }
    }

    Component {
        id: readerScaffold
        ReaderOverlayShell {
            id: shell
            objectName: "homeReaderShell"
            title: page.reader ? page.reader.overlayTitle : ""
            pinned: page.reader ? page.reader.pinned : true
            leading: "menu"
            onMenuRequested: page.openDrawer()
            // The page view on screen takes the turn keys.
            function takeKeyFocus() { host.focusView() }

            ReaderHost {
                id: host
                reader: page.reader
                shell: shell
                controlsEnabled: ctrl.controlsEnabled
                prefix: "home"
                onVariantChosen: (variant) => ctrl.setVariant(variant)
            }
            actions: host.actions
            bottomBar: Component {
                HomeNavigatorBar {
                    reader: page.reader
                    controller: ctrl
                    onMenuInteraction: function() { shell.noteMenuInteraction() }
                }
            }

            Loader {
                anchors.fill: parent
                sourceComponent: ctrl.showsError ? errorText
                               : ctrl.showsEmptySetlist ? emptySetlist
                               : host.body
            }

            Component {
                id: errorText
                Item {
                    Label {
                        objectName: "homeErrorText"
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, parent.width - 48)
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: "Error: " + ctrl.errorMessage
                        textFormat: Text.PlainText
                        color: Theme.error
                    }
                }
            }
            Component {
                id: emptySetlist
                EmptySetlistHome {
                    setlistName: ctrl.setlistName
                    onEditChosen: Router.push(Router.path("setlist-edit", {id: ctrl.setlistId}))
                }
            }
        }
    }
}
