// A titled group of a settings page; its children stack at full width.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

ColumnLayout {
    id: root
    property string title
    property string subtitle
    default property alias content: body.data

    spacing: 0
    Label {
        text: root.title
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.Medium
        color: Theme.primary
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 16
        Layout.bottomMargin: root.subtitle !== "" ? 2 : 8
    }
    Label {
        visible: root.subtitle !== ""
        text: root.subtitle
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.bottomMargin: 8
    }
    Column {
        id: body
        Layout.fillWidth: true
        // Every child takes the section's full width.
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i) {
                const child = children[i]
                child.width = Qt.binding(function() { return body.width })
            }
        }
    }
}
