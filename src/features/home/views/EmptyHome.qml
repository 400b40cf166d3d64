// The welcome page of a library without charts of the user's own: a title and
// three ways in (the example chart, the library, an ensemble).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

Item {
    id: root
    objectName: "emptyHome"

    property bool busy: false
    signal exampleChosen()
    signal libraryChosen()
    signal joinChosen()

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 64)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(440, root.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(32, (parent.height - implicitHeight) / 2)
            spacing: 0

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 88
                height: 88
                radius: 44
                color: Theme.primaryContainer
                Icon {
                    anchors.centerIn: parent
                    name: "library_music"
                    size: 44
                    color: Theme.onPrimaryContainer
                }
            }
            Label {
                objectName: "welcomeTitle"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                Layout.bottomMargin: 24
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Welcome to Tambrel"
                textFormat: Text.PlainText
                font.pixelSize: 28
                color: Theme.onSurface
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: entries.implicitHeight
                radius: 12
                color: Theme.surfaceContainerLow
                border.width: 1
                border.color: Theme.outlineVariant
                clip: true

                Column {
                    id: entries
                    width: parent.width

                    WelcomeEntry {
                        objectName: "welcomeExample"
                        iconName: "play_circle"
                        title: "Try the example chart"
                        subtitle: "Open Gran Vals and see how reading works."
                        enabled: !root.busy
                        onClicked: root.exampleChosen()
                    }
                    Rectangle { width: parent.width; height: 1; color: Theme.outlineVariant }
                    WelcomeEntry {
                        objectName: "welcomeLibrary"
                        iconName: "library_add"
                        title: "Add your charts"
                        subtitle: "Bring your sheet music into the library."
                        onClicked: root.libraryChosen()
                    }
                    Rectangle { width: parent.width; height: 1; color: Theme.outlineVariant }
                    WelcomeEntry {
                        objectName: "welcomeJoin"
                        iconName: "groups"
                        title: "Playing in an ensemble?"
                        subtitle: "Register and join with a code or invitation."
                        onClicked: root.joinChosen()
                    }
                }
            }
        }
    }

    component WelcomeEntry: ItemDelegate {
        id: entry
        property string iconName
        property string title
        property string subtitle
        width: parent ? parent.width : 0
        // A Tab stop, not a click's: a click opens at once.
        focusPolicy: Qt.TabFocus
        leftPadding: 16
        rightPadding: 12
        topPadding: 14
        bottomPadding: 14
        Accessible.name: title

        // The keyboard focus mark, inside the card that clips the rows.
        FocusRing {
            gap: -2
            z: 1
            shown: entry.visualFocus
        }

        contentItem: RowLayout {
            spacing: 16
            Icon {
                name: entry.iconName
                color: Theme.primary
                Layout.alignment: Qt.AlignVCenter
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: entry.title
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    color: Theme.onSurface
                    elide: Text.ElideRight
                }
                Label {
                    Layout.fillWidth: true
                    text: entry.subtitle
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: Theme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
            }
            Icon {
                name: "chevron_right"
                color: Theme.onSurfaceVariant
                Layout.alignment: Qt.AlignVCenter
            }
        }
    }
}
