// The actions of one tile of the account hub: a bottom sheet of tiles, each
// of which closes the sheet first and then reports its choice.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

BottomSheet {
    id: sheet
    objectName: "hubActionsSheet"
    // [{key, title, subtitle, icon, danger, dividerBefore}]
    property var actions: []
    property string heading
    signal chosen(string key)

    destroyOnClose: true

    Label {
        visible: sheet.heading !== ""
        text: sheet.heading
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.Medium
        color: Theme.onSurfaceVariant
        elide: Text.ElideRight
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.topMargin: 4
        Layout.bottomMargin: 8
    }

    Repeater {
        model: sheet.actions
        delegate: ColumnLayout {
            id: entry
            required property var modelData
            spacing: 0
            Layout.fillWidth: true
            MenuSeparator {
                visible: entry.modelData.dividerBefore === true
                Layout.fillWidth: true
            }
            ItemDelegate {
                id: action
                // The keyboard focus mark, inside the row.
                FocusRing {
                    gap: -2
                    z: 1
                    shown: action.visualFocus
                }
                // A delegate takes no focus of its own; each row is a Tab stop.
                focusPolicy: Qt.TabFocus
                objectName: "hubAction:" + entry.modelData.key
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                implicitHeight: 64
                leftPadding: 16
                rightPadding: 16
                hoverEnabled: true
                readonly property bool danger: entry.modelData.danger === true
                background: Rectangle {
                    radius: 12
                    color: action.danger ? Qt.rgba(Theme.errorContainer.r, Theme.errorContainer.g,
                                                   Theme.errorContainer.b, 0.35) : "transparent"
                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        color: Theme.onSurface
                        opacity: action.down ? 0.12 : action.hovered ? 0.08 : 0
                    }
                }
                contentItem: RowLayout {
                    spacing: 16
                    Icon {
                        name: entry.modelData.icon
                        color: action.danger ? Theme.error : Theme.onSurfaceVariant
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Label {
                            text: entry.modelData.title
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            color: action.danger ? Theme.error : Theme.onSurface
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                        }
                        Label {
                            text: entry.modelData.subtitle
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            color: Theme.onSurfaceVariant
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }
                onClicked: {
                    const key = entry.modelData.key
                    sheet.close()
                    sheet.chosen(key)
                }
            }
        }
    }
}
