// Lists the picked files that were not added, each with its reason.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Dialog {
    id: dialog
    objectName: "rejectedDialog"
    // Maps {fileName, reason}, in pick order.
    property var entries: []

    // Closed in any way ("OK" or dismissed).
    signal done()

    function show(list) {
        entries = list
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: entries.length === 1 ? "One file wasn't added" : entries.length + " files weren't added"
    Material.background: Theme.surfaceContainerHigh
    Material.foreground: Theme.onSurface
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.32) }

    onClosed: done()
    // The keys go to "OK" at once, marked: Enter or Space closes the list.
    onOpened: ok.forceActiveFocus(Qt.TabFocusReason)

    contentItem: ScrollView {
        implicitWidth: 380
        implicitHeight: Math.min(column.implicitHeight, dialog.parent ? dialog.parent.height * 0.6 : 360)
        contentWidth: 380
        clip: true
        ColumnLayout {
            id: column
            width: 380
            spacing: 16
            Repeater {
                model: dialog.entries
                delegate: ColumnLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "rejectedName"
                        Layout.fillWidth: true
                        text: modelData.fileName
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        wrapMode: Text.WrapAnywhere
                        color: Theme.onSurface
                    }
                    Label {
                        objectName: "rejectedReason"
                        Layout.fillWidth: true
                        text: modelData.reason
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        wrapMode: Text.Wrap
                        color: Theme.onSurfaceVariant
                    }
                }
            }
        }
    }
    footer: RowLayout {
        Item { Layout.fillWidth: true }
        KitButton {
            id: ok
            objectName: "rejectedOk"
            variant: "filled"
            text: "OK"
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
            onClicked: dialog.close()
        }
    }
}
