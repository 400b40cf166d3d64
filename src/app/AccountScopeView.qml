// The account scope on screen: a spinner while the context's repositories
// open, the recovery page when they could not be opened, and the routed
// application once they are there. The root builds one per account context.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tambrel

Item {
    id: root

    required property var context
    // The routed application, built only while the scope is open.
    property Component content
    readonly property AccountScopeState scope: _scope
    property AccountScopeState _scope: null

    Component.onCompleted: _scope = AccountScope.open(context)
    Component.onDestruction: AccountScope.release(_scope)

    Loader {
        id: body
        objectName: "accountScopeBody"
        anchors.fill: parent
        sourceComponent: {
            if (!root._scope)
                return null
            switch (root._scope.status) {
            case AccountScopeState.Open:
                return root.content
            case AccountScopeState.Failed:
                return recovery
            case AccountScopeState.Opening:
                return spinner
            default:
                return null
            }
        }
    }

    Component {
        id: spinner
        Rectangle {
            objectName: "accountScopeSpinner"
            color: Theme.surface
            BusyIndicator {
                anchors.centerIn: parent
                running: true
            }
        }
    }

    Component {
        id: recovery
        // A wipe from here restarts the whole interface, which builds a new scope.
        StartupRecoveryPage {
            errorText: root._scope ? root._scope.errorText : ""
            cause: root._scope ? root._scope.failureCause : StartupRecoveryViewModel.Other
            failedAttempts: root._scope ? root._scope.failedAttempts : 1
            onRetryRequested: root._scope.retry()
        }
    }
}
