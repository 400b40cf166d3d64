// What a page shows in place of its content when loading failed. Server
// failures (objects with statusCode and message) pick the session-expired or
// offline wording; anything else gets the generic one. Each new error is logged once.
import QtQuick
import Tambrel

EmptyState {
    id: root
    property var error: null
    signal retry()

    readonly property bool _api: error !== null && error !== undefined && typeof error === "object"
                                 && typeof error.statusCode === "number"
    readonly property bool sessionExpired: _api && error.statusCode === 401
    readonly property bool offline: _api && error.statusCode === 0
    readonly property string _serverMessage: _api && error.message !== undefined && error.message !== null
                                             ? String(error.message).trim() : ""
    property var _logged: undefined

    icon: sessionExpired ? "lock_clock" : offline ? "cloud_off" : "error_outline"
    message: sessionExpired
             ? "Your session has expired. Your downloaded charts still work - sign in again to manage the ensemble."
             : offline ? "You're offline. This screen needs a connection - your synced charts still work in Library and Setlists."
             : (_api && _serverMessage !== "") ? _serverMessage
             : "Something went wrong. Please try again."
    actionIcon: sessionExpired ? "login" : "refresh"
    actionLabel: sessionExpired ? "Sign in" : "Try again"
    action: sessionExpired ? function() { Router.push("/signin") } : function() { root.retry() }

    function _logIfNew() {
        if (error === null || error === undefined || error === _logged)
            return
        _logged = error
        ScreenKit.logShown(title, error)
    }
    onErrorChanged: _logIfNew()
    Component.onCompleted: _logIfNew()
}
