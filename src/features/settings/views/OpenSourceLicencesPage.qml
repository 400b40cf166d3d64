// The software Tambrel is built with: every third-party component with its
// licence; a tap shows the full licence text.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AppScaffold {
    id: page
    objectName: "licencesPage"
    title: "Open-source licences"
    isSubPage: true

    OpenSourceLicences {
        id: licences
    }

    property string openId: ""

    ListView {
        id: list
        objectName: "licencesList"
        anchors.fill: parent
        model: licences.components
        clip: true
        ScrollBar.vertical: ScrollBar {}
        header: Label {
            width: Math.min(list.width, 760)
            x: (list.width - width) / 2
            padding: 16
            text: "Tambrel is built with these open-source components. Tap one to read its licence."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.onSurfaceVariant
            font.pixelSize: 14
        }
        delegate: ColumnLayout {
            id: entry
            required property var modelData
            width: Math.min(list.width, 760)
            x: (list.width - width) / 2
            spacing: 0
            SettingsTile {
                objectName: "licence_" + entry.modelData.id
                focusPolicy: Qt.TabFocus
                title: entry.modelData.name
                subtitle: entry.modelData.licence + " · " + entry.modelData.usage
                Layout.fillWidth: true
                trailing: Component {
                    Icon {
                        name: page.openId === entry.modelData.id ? "expand_less" : "expand_more"
                        size: 24
                        color: Theme.onSurfaceVariant
                    }
                }
                onClicked: page.openId = page.openId === entry.modelData.id ? "" : entry.modelData.id
            }
            TextArea {
                objectName: "licenceText"
                visible: page.openId === entry.modelData.id
                readOnly: true
                text: visible ? licences.licenceText(entry.modelData.id) : ""
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.family: "monospace"
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
                background: Rectangle { color: Theme.surfaceContainer; radius: 8 }
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.bottomMargin: 8
            }
        }
    }
}
