// The application window: theme, and the restart wrapper around the one root.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tambrel

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 1280
    height: 800
    minimumWidth: 480
    minimumHeight: 360
    visible: false
    title: "Tambrel"

    // Start-up turns the user interface on once the settings are loaded.
    property alias started: restartWidget.active
    // "Follow system" takes the desktop's colour scheme and follows its changes.
    readonly property bool dark: AppSettings.themeMode === AppSettings.Dark
                                 || (AppSettings.themeMode === AppSettings.System && SystemAppearance.dark)

    // The colour tables are made once from the seed; the window follows the
    // chosen mode with a short linear colour animation. The stored mode read
    // at start is taken at once: the window has no colour to fade from.
    Binding {
        target: Theme
        property: "dark"
        value: window.dark
    }
    property color backgroundColour: Theme.materialBackground
    property color foregroundColour: Theme.materialForeground
    Behavior on backgroundColour {
        enabled: window.started
        ColorAnimation { duration: Theme.animations ? 200 : 0; easing.type: Easing.Linear }
    }
    Behavior on foregroundColour {
        enabled: window.started
        ColorAnimation { duration: Theme.animations ? 200 : 0; easing.type: Easing.Linear }
    }

    // Button texts as they are written ("Cancel", "Save", "Done"): the
    // Material style of this Qt release would capitalise some of them.
    font.capitalization: Font.MixedCase

    Material.theme: dark ? Material.Dark : Material.Light
    Material.primary: Theme.materialPrimary
    Material.accent: Theme.materialAccent
    Material.background: backgroundColour
    Material.foreground: foregroundColour

    RestartWidget {
        id: restartWidget
        objectName: "restartWidget"
        anchors.fill: parent
        active: false

        AppRoot {}
    }

    // A process-wide host: it lives outside the restart wrapper, so notices
    // survive restarts and account-scope rebuilds.
    NoticeHost {}
}
