// What a page shows in place of its content when loading failed. A screen of
// the server's passes what failed as errorKind (ScreenKind.Failure): an
// expired session and an offline device get their own wording, a refusal the
// server's sentence, anything else the generic one. Each new error is logged once.
// An expired session's error loads again by itself once the user has signed
// in (on the sign-in page it leads to, or anywhere else).
import QtQuick
import Tambrel

EmptyState {
    id: root
    // The sentence of the failure; "" while there is none.
    property string errorMessage: ""
    property int errorKind: ScreenKind.GenericFailure
    signal retry()

    readonly property bool sessionExpired: errorKind === ScreenKind.SessionExpired
    readonly property bool offline: errorKind === ScreenKind.Offline
    readonly property string _serverMessage: errorKind === ScreenKind.ServerRefused ? errorMessage.trim() : ""
    property string _logged: ""

    icon: sessionExpired ? "lock_clock" : offline ? "cloud_off" : "error_outline"
    message: sessionExpired
             ? "Your session has expired. Your downloaded charts still work - sign in again to manage the ensemble."
             : offline ? "You're offline. This screen needs a connection - your synced charts still work in Library and Setlists."
             : _serverMessage !== "" ? _serverMessage
             : "Something went wrong. Please try again."
    actionIcon: sessionExpired ? "login" : "refresh"
    actionLabel: sessionExpired ? "Sign in" : "Try again"
    action: sessionExpired ? function() { Router.push("/signin") } : function() { root.retry() }

    // A failure read again clears the sentence while it loads, so the same
    // sentence twice in a row is still two failures.
    function _logIfNew() {
        if (errorMessage === _logged)
            return
        _logged = errorMessage
        if (errorMessage !== "")
            ScreenKit.logShown(title, errorMessage, errorKind)
    }
    onErrorMessageChanged: {
        _logIfNew()
        _reloadOnShow = false
    }
    onErrorKindChanged: _reloadOnShow = false
    Component.onCompleted: _logIfNew()

    // Signed in while this error stood: the page behind the sign-in page is
    // hidden then, so the reload waits until the error is on screen again.
    property bool _reloadOnShow: false
    function _reloadIfWanted() {
        if (!_reloadOnShow || !visible)
            return
        _reloadOnShow = false
        root.retry()
    }
    onVisibleChanged: _reloadIfWanted()
    ShellAccount {
        onSignedIn: {
            if (!root.sessionExpired || root.errorMessage === "")
                return
            root._reloadOnShow = true
            root._reloadIfWanted()
        }
    }
}
