// The account scope on screen: a spinner while the context's repositories
// open, the recovery page when they could not be opened, and the routed
// application once they are there. The root builds one per account context.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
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
        Rectangle {
            objectName: "accountScopeRecovery"
            color: Theme.surface

            Loader {
                id: page
                anchors.fill: parent
                Component.onCompleted: setSource("qrc:/qt/qml/Tambrel/core/onboarding/StartupRecoveryPage.qml", {
                    "error": root._scope.errorText,
                    "onRetry": function() { root._scope.retry() }
                })
            }

            // Until the recovery page is part of the build, the error and a
            // retry stay reachable.
            ColumnLayout {
                visible: page.status === Loader.Error || page.status === Loader.Null
                anchors.centerIn: parent
                width: Math.min(parent.width - 64, 480)
                spacing: 16
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    font.pixelSize: 22
                    text: "Couldn't open your local data"
                }
                Button {
                    objectName: "accountScopeRetry"
                    Layout.alignment: Qt.AlignHCenter
                    text: "Try again"
                    highlighted: true
                    onClicked: root._scope.retry()
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    opacity: 0.7
                    font.pixelSize: 12
                    text: root._scope ? root._scope.errorText : ""
                }
            }
        }
    }
}
