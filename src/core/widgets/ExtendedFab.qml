// The extended floating action button of the list pages: icon and label on
// the primary container. While its server work runs the page sets `busy`
// (and disables it): a 20 by 20 spinner stands in for the icon.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

RoundButton {
    id: fab
    property string iconName: "add"
    property string label
    property bool busy: false

    padding: 0
    radius: 16
    implicitHeight: 56
    implicitWidth: fabRow.implicitWidth + 40
    Accessible.name: label
    hoverEnabled: true
    background: Rectangle {
        radius: 16
        color: Theme.primaryContainer
        opacity: fab.enabled || fab.busy ? 1 : 0.6
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.onPrimaryContainer
            opacity: fab.down ? 0.12 : fab.hovered ? 0.08 : fab.visualFocus ? 0.12 : 0
        }
        FocusRing {
            objectName: "focusRing"
            shown: fab.visualFocus
        }
    }
    contentItem: Item {
        RowLayout {
            id: fabRow
            anchors.centerIn: parent
            spacing: 12
            Item {
                implicitWidth: 24
                implicitHeight: 24
                Icon {
                    anchors.centerIn: parent
                    visible: !fab.busy
                    name: fab.iconName
                    color: Theme.onPrimaryContainer
                    size: 24
                }
                BusyIndicator {
                    objectName: "fabSpinner"
                    anchors.centerIn: parent
                    visible: fab.busy
                    running: visible
                    width: 20
                    height: 20
                    padding: 0
                    Material.accent: Theme.onPrimaryContainer
                }
            }
            Label {
                text: fab.label
                color: Theme.onPrimaryContainer
                font.pixelSize: 14
                font.weight: Font.Medium
            }
        }
    }
}
