// An outlined text field of the account sheets and the creation wizard: a
// leading icon, the label above the outline and a hint inside it.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

ColumnLayout {
    id: root
    property alias text: field.text
    property alias field: field
    property string label
    property string hint
    property string iconName
    property string helperText
    // The helper text says what is wrong with the input.
    property bool error: false
    property int maximumLength: 32767
    property int inputMethodHints: Qt.ImhNone
    signal edited(string text)
    signal submitted()

    spacing: 4

    Label {
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: Font.Medium
        color: field.activeFocus ? Theme.primary : Theme.onSurfaceVariant
        opacity: root.enabled ? 1 : 0.38
    }
    TextField {
        id: field
        Layout.fillWidth: true
        implicitHeight: 52
        leftPadding: root.iconName !== "" ? 48 : 16
        rightPadding: 16
        topPadding: 0
        bottomPadding: 0
        verticalAlignment: TextInput.AlignVCenter
        font.pixelSize: 16
        color: Theme.onSurface
        selectByMouse: true
        maximumLength: root.maximumLength
        inputMethodHints: root.inputMethodHints
        selectionColor: Theme.primaryContainer
        selectedTextColor: Theme.onPrimaryContainer
        background: Rectangle {
            radius: 4
            color: "transparent"
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? Theme.primary : Theme.outline
            opacity: root.enabled ? 1 : 0.38
        }
        Icon {
            visible: root.iconName !== ""
            name: root.iconName
            size: 22
            color: Theme.onSurfaceVariant
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            visible: field.text === "" && root.hint !== ""
            text: root.hint
            textFormat: Text.PlainText
            font: field.font
            color: Theme.onSurfaceVariant
            opacity: 0.7
            anchors.left: parent.left
            anchors.leftMargin: field.leftPadding
            anchors.verticalCenter: parent.verticalCenter
        }
        onTextEdited: root.edited(text)
        Keys.onReturnPressed: root.submitted()
        Keys.onEnterPressed: root.submitted()
    }
    Label {
        visible: root.helperText !== ""
        objectName: root.field.objectName !== "" ? root.field.objectName + "Helper" : ""
        text: root.helperText
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: root.error ? Theme.error : Theme.onSurfaceVariant
        leftPadding: 16
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
