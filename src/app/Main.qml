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
    // "system", "light" or "dark".
    // CALL SITE: bind to the settings' theme mode once they exist.
    property string themeMode: "system"
    readonly property bool dark: themeMode === "dark"

    // Until the generated colour tables exist, the seed colour itself is the
    // primary and accent colour.
    readonly property color seed: "#4E8AFF"
    property color backgroundColour: dark ? "#1B1B1F" : "#FEFBFF"
    property color foregroundColour: dark ? "#E4E2E6" : "#1B1B1F"
    Behavior on backgroundColour { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    Behavior on foregroundColour { ColorAnimation { duration: 200; easing.type: Easing.Linear } }

    Material.theme: dark ? Material.Dark : Material.Light
    Material.primary: seed
    Material.accent: seed
    Material.background: backgroundColour
    Material.foreground: foregroundColour

    RestartWidget {
        id: restartWidget
        objectName: "restartWidget"
        anchors.fill: parent
        active: false

        AppRoot {}
    }
}
