// A Material 3 button (filled, tonal, outlined or text) in the theme's colours;
// the Material style of this Qt release still draws the older square buttons.
// A button whose server work runs sets `busy` (and is disabled by its page):
// a 20 by 20 spinner stands in for its label.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tambrel

Button {
    id: control
    property string variant: "filled" // filled | tonal | outlined | text
    property string iconName
    property color containerColor: variant === "filled" ? Theme.primary
                                  : variant === "tonal" ? Theme.secondaryContainer : "transparent"
    property color contentColor: variant === "filled" ? Theme.onPrimary
                                : variant === "tonal" ? Theme.onSecondaryContainer : Theme.primary
    property int fontWeight: Font.Medium
    property bool busy: false

    implicitHeight: 40
    leftPadding: variant === "text" ? 12 : (iconName ? 16 : 24)
    rightPadding: variant === "text" ? 12 : 24
    topPadding: 0
    bottomPadding: 0
    hoverEnabled: true

    contentItem: Item {
        implicitWidth: control.busy ? Math.max(20, label.implicitWidth) : label.implicitWidth
        implicitHeight: label.implicitHeight

        BusyIndicator {
            objectName: "kitButtonBusy"
            visible: control.busy
            running: control.busy
            anchors.centerIn: parent
            width: 20
            height: 20
            padding: 0
            Material.accent: control.variant === "filled" ? Theme.onSurface : Theme.primary
        }
        Row {
            id: label
            visible: !control.busy
            anchors.verticalCenter: parent.verticalCenter
            // A button wider than its label (a full-width one) centres it.
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            Icon {
                visible: control.iconName !== ""
                name: control.iconName
                size: 18
                color: control.enabled ? control.contentColor : Theme.onSurface
                opacity: control.enabled ? 1 : 0.38
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: control.fontWeight
                font.letterSpacing: 0.1
                color: control.enabled ? control.contentColor : Theme.onSurface
                opacity: control.enabled ? 1 : 0.38
                elide: Text.ElideRight
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 40
        radius: height / 2
        color: !control.enabled && control.variant !== "text" && control.variant !== "outlined"
               ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.12)
               : control.containerColor
        border.width: control.variant === "outlined" ? 1 : 0
        border.color: control.enabled ? Theme.outline : Theme.outlineVariant

        // State layer: hover and press tint in the content colour.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.contentColor
            opacity: control.down ? 0.12 : control.hovered ? 0.08 : control.visualFocus ? 0.12 : 0
        }
        FocusRing {
            objectName: "focusRing"
            shown: control.visualFocus
        }
    }
}
