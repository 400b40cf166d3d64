// The top of the tree below the restart wrapper: full-screen shortcuts, the
// keyboard's desktop conventions, the focus fallback, the wait for the
// account repository and the account scope, rebuilt only when the working
// context changes.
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

    // The window's back action (Alt+Left, the keyboard's Back key, the mouse's
    // back button): leaves the current page, also the bare ones without a bar.
    // A modal popup above the page keeps it for itself.
    Shortcut {
        objectName: "backShortcut"
        sequences: [StandardKey.Back, "Back"]
        context: Qt.WindowShortcut
        onActivated: Router.back()
    }

    KeyboardFocus {
        objectName: "keyboardFocus"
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

    // The mouse's back button, over the pages: it takes no other button and no hover.
    MouseArea {
        objectName: "backButtonArea"
        anchors.fill: parent
        z: 1
        acceptedButtons: Qt.BackButton
        onClicked: Router.back()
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
