// The sync state of the current ensemble, fed from the frame's account.
import QtQuick
import Tambrel

SyncIndicator {
    id: indicator
    property ShellAccount account: null
    property string ensembleId

    readonly property var _progress: account && account.syncProgress ? account.syncProgress[ensembleId] : undefined
    readonly property var _status: account ? account.syncStatus : undefined
    readonly property bool _hasStatus: _status !== undefined && _status !== null

    sessionExpired: account ? account.sessionExpired : false
    // A sync of another ensemble (another key) shows nothing here.
    syncRunning: _progress !== undefined && _progress !== null
    progressDone: _progress ? _progress.done : 0
    progressTotal: _progress ? _progress.total : 0
    hasStatus: _hasStatus
    neverSynced: _hasStatus ? _status.neverSynced : false
    serverReachable: _hasStatus ? _status.serverReachable : false
    pendingChanges: _hasStatus ? _status.pendingChanges : 0
    missingFiles: _hasStatus ? _status.missingFiles : 0
    lastSyncedAt: _hasStatus ? _status.lastSyncedAt : ""
}
