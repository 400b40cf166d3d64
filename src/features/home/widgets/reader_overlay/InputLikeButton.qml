// A read-only field of the reader's bottom bar: looks like an outlined text
// field with a floating label and a drop-down arrow, and is one tap target
// that opens a picker. Tab reaches it; Enter and Space open it as a click does.
import QtQuick
import QtQuick.Controls
import Tambrel

AbstractButton {
    id: field
    property string label
    property string value
    property bool middleEllipsis: false
    // Share of the bar's width in a row of fields.
    property int flex: 1

    readonly property string shownValue: value === "" ? label : value
    readonly property color valueColour: enabled ? Theme.onSurface : Theme.onSurfaceVariant

    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) field.clicked() }
    Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) field.clicked() }
    hoverEnabled: true
    implicitWidth: 200
    implicitHeight: 56
    topInset: 6
    leftPadding: 16
    rightPadding: 40
    topPadding: 6
    Accessible.name: label + ": " + shownValue

    background: Rectangle {
        radius: 4
        color: "transparent"
        border.width: 1
        border.color: field.enabled ? Theme.outline : Theme.outlineVariant

        // The ink of the press and the hover, inside the outline.
        Rectangle {
            anchors.fill: parent
            anchors.margins: 1
            radius: 3
            color: Theme.onSurface
            opacity: !field.enabled ? 0 : field.pressed ? 0.12 : field.hovered ? 0.06 : 0
            Behavior on opacity { NumberAnimation { duration: Theme.animations ? 90 : 0 } }
        }
        FocusRing {
            objectName: "focusRing"
            shown: field.visualFocus
        }
    }

    contentItem: Item {
        implicitHeight: valueText.implicitHeight
        Text {
            id: valueText
            objectName: "inputLikeValue"
            visible: !field.middleEllipsis
            anchors.fill: parent
            verticalAlignment: Text.AlignVCenter
            text: field.shownValue
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            wrapMode: Text.NoWrap
            color: field.valueColour
            font.pixelSize: 16
        }
        MiddleEllipsisText {
            objectName: "inputLikeMiddleValue"
            visible: field.middleEllipsis
            anchors.fill: parent
            text: field.shownValue
            color: field.valueColour
            font.pixelSize: 16
        }
    }

    // The floating label cuts the outline.
    Text {
        objectName: "inputLikeLabel"
        x: 12
        y: field.topInset - height / 2
        leftPadding: 4
        rightPadding: 4
        text: field.label
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.onSurfaceVariant
        width: Math.min(implicitWidth, field.width - 24)
        elide: Text.ElideRight
        Rectangle {
            anchors.fill: parent
            z: -1
            color: Theme.surface
        }
    }

    Icon {
        name: "arrow_drop_down"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.background.verticalCenter
        color: field.enabled ? Theme.onSurfaceVariant : Theme.outline
    }
}
