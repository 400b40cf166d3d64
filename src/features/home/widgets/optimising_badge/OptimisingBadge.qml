// A small pill over the reader's page: "Cleaning up…" with a spinner while any
// cleaned-up copy is being built, and for a moment "Cleaned up" or "Original"
// when the version shown for the chart on screen switches. Otherwise it takes
// no space. It never takes pointer input, so taps reach the page beneath.
//
// Use (the reader places it inside its safe area):
//   OptimisingBadge {
//       reader: vm.reader     // the ReaderCore whose chart on screen it watches, as EnhanceMenu
//       flashDuration: 2000   // ms the switch message stays
//   }
// objectNames: "optimisingBadge", "optimisingBadgeLabel", "optimisingBadgeSpinner".
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tambrel

Item {
    id: badge
    objectName: "optimisingBadge"

    property ReaderCore reader: null
    readonly property string chartKey: st.chartKey
    property int flashDuration: 2000
    readonly property alias badgeState: st
    readonly property bool showing: st.label !== ""

    implicitWidth: showing ? pill.implicitWidth : 0
    implicitHeight: showing ? pill.implicitHeight : 0

    OptimisingBadgeState {
        id: st
        reader: badge.reader
        flashDuration: badge.flashDuration
    }

    Rectangle {
        id: pill
        visible: badge.showing
        implicitWidth: row.implicitWidth + 20
        implicitHeight: row.implicitHeight + 12
        width: implicitWidth
        height: implicitHeight
        radius: height / 2
        color: Qt.rgba(Theme.inverseSurface.r, Theme.inverseSurface.g, Theme.inverseSurface.b, 0.82)

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            BusyIndicator {
                objectName: "optimisingBadgeSpinner"
                visible: st.busy
                running: visible
                width: 14
                height: 14
                padding: 0
                anchors.verticalCenter: parent.verticalCenter
                Material.accent: Theme.onInverseSurface
            }
            Label {
                objectName: "optimisingBadgeLabel"
                text: st.label
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Medium
                font.letterSpacing: 0.5
                color: Theme.onInverseSurface
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
