// The top of the tree below the restart wrapper: full-screen shortcuts, the
// focus fallback, the wait for the account repository and the account scope,
// rebuilt only when the working context changes.
import QtQuick
import QtQuick.Controls
import Tambrel

Item {
    id: root
    objectName: "appRoot"

    AppRootController {
        id: controller
    }

    Shortcut {
        objectName: "fullScreenShortcut"
        sequences: ["F11", "Ctrl+Meta+F"]
        context: Qt.ApplicationShortcut
        autoRepeat: true
        onActivated: WindowManager.toggleFullScreen()
    }

    FocusFallback {
        id: focusFallback
        objectName: "focusFallback"
        anchors.fill: parent

        BusyIndicator {
            objectName: "startupSpinner"
            anchors.centerIn: parent
            visible: !controller.ready
            running: visible
        }

        Loader {
            id: scopeLoader
            objectName: "accountScopeLoader"
            anchors.fill: parent
            active: controller.ready
            sourceComponent: scopeComponent

            // The key of the account scope: a new value means another context.
            property int generation: controller.scopeGeneration
            onGenerationChanged: {
                if (!active)
                    return
                sourceComponent = null
                sourceComponent = scopeComponent
            }
        }
    }

    Component {
        id: scopeComponent

        // The eviction notices are shown over whatever the scope shows; the
        // scope opens the current context's repositories for the pages.
        EvictionDialogListener {
            repository: controller.repository

            AccountScopeView {
                anchors.fill: parent
                context: controller.repository.currentContext
                content: Component {
                    RouterView {
                        objectName: "routerView"
                    }
                }
            }
        }
    }
}
