// The notice a reader shows in place of a chart it cannot show.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

Item {
    id: root
    objectName: "chartUnavailableView"

    required property chartNotice notice
    property bool retryAvailable: false
    property bool retrying: false
    signal retryRequested()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 560)
        spacing: 0

        Label {
            objectName: "chartUnavailablePartLabel"
            visible: root.notice.partLabel !== ""
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            text: root.notice.partLabel
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
        Icon {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 16
            name: root.notice.icon
            size: 64
            color: Theme.primary
        }
        Label {
            objectName: "chartUnavailableTitle"
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            text: root.notice.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 22
            color: Theme.onSurface
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "chartUnavailableBody"
            Layout.fillWidth: true
            text: root.notice.body
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 14
            color: Theme.onSurface
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "chartUnavailableQuote"
            visible: root.notice.quote !== ""
            Layout.fillWidth: true
            Layout.topMargin: 16
            text: "\u201C" + root.notice.quote + "\u201D"
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 16
            font.italic: true
            color: Theme.onSurface
            wrapMode: Text.Wrap
        }
        Button {
            id: retryButton
            objectName: "chartUnavailableRetry"
            visible: root.retryAvailable
            enabled: !root.retrying
            highlighted: true
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 20
            text: root.retrying ? "Retrying\u2026" : "Retry"
            contentItem: RowLayout {
                spacing: 8
                BusyIndicator {
                    visible: root.retrying
                    running: root.retrying
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    padding: 0
                }
                Icon {
                    visible: !root.retrying
                    name: "refresh"
                    size: 18
                    color: retryButton.enabled ? Theme.onPrimary : Theme.onSurfaceVariant
                }
                Label {
                    text: retryButton.text
                    color: retryButton.enabled ? Theme.onPrimary : Theme.onSurfaceVariant
                    font.weight: Font.Medium
                }
            }
            // The Material style of this Qt release leaves a custom content
            // item on a bare background; draw the filled pill ourselves.
            background: Rectangle {
                implicitHeight: 40
                radius: height / 2
                color: retryButton.enabled ? Theme.primary
                                           : Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.12)
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: Theme.onPrimary
                    opacity: retryButton.pressed ? 0.12 : retryButton.hovered ? 0.08 : 0
                }
            }
            leftPadding: 20
            rightPadding: 24
            onClicked: root.retryRequested()
        }
    }
}
