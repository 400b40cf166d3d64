// An outlined text field of the account forms: a leading icon, the label on
// the outline, an optional trailing button (the password's eye), and under it
// the field's error line in the error colour, or a helper line.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

ColumnLayout {
    id: root
    property string label
    property string iconName
    property alias text: input.text
    property alias field: input
    property bool password: false
    // Shown when `password` is set: the eye that shows or hides the text.
    property bool revealed: false
    property string errorText
    property string helperText
    // What the label on the outline stands on: the colour behind the field.
    property color labelColor: Theme.surface
    property int maxLength: 32767
    property bool showCounter: false
    property int counterMax: maxLength
    property int inputMethodHints: Qt.ImhNone
    property var validator: null
    signal accepted()
    signal edited()

    spacing: 4

    Item {
        Layout.fillWidth: true
        implicitHeight: 56 + 8

        Rectangle {
            id: frame
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 56
            radius: 4
            color: "transparent"
            border.width: input.activeFocus ? 2 : 1
            border.color: root.errorText !== "" ? Theme.error
                          : input.activeFocus ? Theme.primary : Theme.outline
            opacity: root.enabled ? 1 : 0.6

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 4
                spacing: 12

                Icon {
                    visible: root.iconName !== ""
                    name: root.iconName
                    size: 22
                    color: root.errorText !== "" ? Theme.error : Theme.onSurfaceVariant
                    Layout.alignment: Qt.AlignVCenter
                }
                TextField {
                    id: input
                    objectName: root.objectName !== "" ? root.objectName + "Input" : ""
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    font.pixelSize: 16
                    color: Theme.onSurface
                    selectByMouse: true
                    background: null
                    leftPadding: 0
                    rightPadding: 0
                    topPadding: 8
                    bottomPadding: 8
                    maximumLength: root.maxLength
                    inputMethodHints: root.inputMethodHints
                    validator: root.validator
                    echoMode: root.password && !root.revealed ? TextInput.Password : TextInput.Normal
                    passwordCharacter: "\u2022"
                    onAccepted: root.accepted()
                    onTextEdited: root.edited()
                }
                KitIconButton {
                    objectName: root.objectName !== "" ? root.objectName + "Reveal" : ""
                    visible: root.password
                    iconName: root.revealed ? "visibility_off" : "visibility"
                    iconColor: Theme.onSurfaceVariant
                    tooltip: root.revealed ? "Hide password" : "Show password"
                    focusPolicy: Qt.NoFocus
                    onClicked: root.revealed = !root.revealed
                    Layout.alignment: Qt.AlignVCenter
                }
            }
        }
        // The label sits on the outline, on the page's colour.
        Rectangle {
            x: 12
            anchors.verticalCenter: frame.top
            width: caption.implicitWidth + 8
            height: caption.implicitHeight
            color: root.labelColor
            Label {
                id: caption
                anchors.centerIn: parent
                text: root.label
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: root.errorText !== "" ? Theme.error
                       : input.activeFocus ? Theme.primary : Theme.onSurfaceVariant
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        visible: root.errorText !== "" || root.helperText !== "" || root.showCounter
        Label {
            objectName: root.objectName !== "" ? root.objectName + "Error" : ""
            Layout.fillWidth: true
            text: root.errorText !== "" ? root.errorText : root.helperText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: root.errorText !== "" ? Theme.error : Theme.onSurfaceVariant
        }
        Label {
            visible: root.showCounter
            text: input.length + "/" + root.counterMax
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
    }
}
