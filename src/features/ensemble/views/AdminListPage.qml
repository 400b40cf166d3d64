// The frame of an ensemble's admin list pages (setlists, charts, parts): the
// floating button that adds one, the loading and error views over the page's
// view model, the name dialog, the delete confirmation and the page above it
// after which the list loads again. A page hands its view model in as
// `pageModel`, names its views with `itemsName` and adds its own list.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tambrel

AppScaffold {
    id: page
    isSubPage: StackView.index > 0
    property string ensembleId
    // state, errorMessage, errorKind, actionRunning, runningAction and retry().
    required property QtObject pageModel
    readonly property bool shown: StackView.view ? StackView.status === StackView.Active : visible
    // Server actions wait for the one running.
    property bool actionsEnabled: pageModel.state !== ScreenKind.Loading && !pageModel.actionRunning

    // "setlists": the views are "setlistsLoading" and "setlistsError".
    property string itemsName
    property string errorTitle
    // The floating button: its name, its label and the action it starts.
    property string addButtonName
    property string addLabel
    property string addAction: "create"
    signal addClicked()
    // A ContentNameDialog, made anew for every question.
    property Component nameDialog

    floatingActionButton: addButton

    // Asks for a name and hands it to `answer` unless the dialog was
    // dismissed or the page left meanwhile. `confirm` names the dialog's
    // button when given.
    function askName(title, initial, answer, confirm) {
        const properties = { title: title, initial: initial, destroyOnClose: true }
        if (confirm !== undefined)
            properties.confirmLabel = confirm
        const dialog = nameDialog.createObject(page, properties)
        dialog.answered.connect((token, result) => {
            if (result !== null && result !== undefined && page.shown)
                answer(result)
        })
        dialog.open()
    }
    // Asks before a delete and runs `remove` once confirmed on the page still shown.
    function confirmRemove(title, text, remove) {
        ScreenKit.confirmDelete(page, title, text, "Delete").then(ok => { if (ok && page.shown) remove() })
    }

    // The page pushed above this one; the list is loaded again once it is
    // gone, when this page stands again (the pop completes while the page
    // still slides back in).
    property bool _reloadWhenShown: false
    onShownChanged: if (shown && _reloadWhenShown) { _reloadWhenShown = false; pageModel.retry() }
    function openAbove(path) {
        Qt.callLater(() => Router.push(path)
                     .then(() => { if (!page) return; if (page.shown) page.pageModel.retry(); else page._reloadWhenShown = true }))
    }

    ExtendedFab {
        id: addButton
        objectName: page.addButtonName
        visible: page.pageModel.state !== ScreenKind.Error
        enabled: page.actionsEnabled
        busy: page.pageModel.runningAction === page.addAction
        label: page.addLabel
        onClicked: page.addClicked()
    }

    BusyIndicator {
        objectName: page.itemsName + "Loading"
        anchors.centerIn: parent
        visible: page.pageModel.state === ScreenKind.Loading
        running: visible
    }

    ErrorState {
        objectName: page.itemsName + "Error"
        anchors.fill: parent
        visible: page.pageModel.state === ScreenKind.Error
        title: page.errorTitle
        errorMessage: page.pageModel.errorMessage
        errorKind: page.pageModel.errorKind
        onRetry: page.pageModel.retry()
    }
}
