// The view a list shows when it has nothing yet: icon, title, message and an
// optional call to action (shown only with both a label and an action).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

Item {
    id: root
    property string icon
    property string title
    property string message
    property string actionIcon
    property string actionLabel
    property var action: null

    readonly property bool hasAction: actionLabel !== "" && typeof action === "function"

    implicitWidth: column.implicitWidth + 48
    implicitHeight: column.implicitHeight + 48

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.width - 48)
        spacing: 0

        Icon {
            objectName: "emptyStateIcon"
            name: root.icon
            size: 64
            color: Theme.primary
            Layout.alignment: Qt.AlignHCenter
        }
        Item { implicitHeight: 16 }
        Label {
            objectName: "emptyStateTitle"
            text: root.title
            textFormat: Text.PlainText
            font.pixelSize: 22
            color: Theme.onSurface
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.maximumWidth: 560
        }
        Item { implicitHeight: 8 }
        Label {
            objectName: "emptyStateMessage"
            text: root.message
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: Theme.onSurfaceVariant
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.maximumWidth: 560
        }
        Item { implicitHeight: 16; visible: root.hasAction }
        KitButton {
            objectName: "emptyStateAction"
            visible: root.hasAction
            variant: "filled"
            iconName: root.actionIcon !== "" ? root.actionIcon : "add"
            text: root.actionLabel
            Layout.alignment: Qt.AlignHCenter
            onClicked: root.action()
        }
    }
}
