// Shows NoticeCenter's notices as a snack bar at the bottom of the window.
// Place one in the window (outside anything that is rebuilt); it lifts itself
// into the overlay so that it also covers dialogs' dimming.
import QtQuick
import QtQuick.Controls
import Tambrel

Item {
    id: host
    objectName: "noticeHost"
    parent: Overlay.overlay
    anchors.fill: parent
    z: 10000
    // The host only places the bar: it takes in no point itself. The overlay
    // swallows a wheel turn whose topmost item lies outside every popup while
    // a modal one is open, and the host above them all made it swallow every
    // turn (a drawer or a sheet could only be dragged).
    containmentMask: Item {}

    readonly property string text: NoticeCenter.current
    property string _shown

    function _follow() {
        if (NoticeCenter.current !== "") {
            _shown = NoticeCenter.current
            timer.restart()
        } else {
            timer.stop()
        }
    }
    // Every notice gets its full time, even one whose text repeats the last.
    Connections {
        target: NoticeCenter
        function onCurrentChanged() { host._follow() }
    }
    Component.onCompleted: _follow()

    Timer {
        id: timer
        interval: NoticeCenter.actionText !== "" ? NoticeCenter.actionDurationMs : NoticeCenter.durationMs
        onTriggered: NoticeCenter.next()
    }

    Rectangle {
        id: bar
        objectName: "noticeBar"
        readonly property bool shown: host.text !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        y: shown ? parent.height - height - 16 : parent.height + 8
        width: Math.min(parent.width - 32, Math.max(344, label.implicitWidth + dismiss.width
                                                     + (action.visible ? action.implicitWidth : 0) + 32))
        height: Math.max(48, label.implicitHeight + 28)
        radius: 4
        color: Theme.inverseSurface
        opacity: shown ? 1 : 0
        visible: opacity > 0
        Behavior on y { NumberAnimation { duration: Theme.animations ? 200 : 0; easing.type: Easing.OutCubic } }
        Behavior on opacity { NumberAnimation { duration: Theme.animations ? 200 : 0 } }

        Row {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            Text {
                id: label
                objectName: "noticeText"
                width: parent.width - dismiss.width - (action.visible ? action.width : 0)
                anchors.verticalCenter: parent.verticalCenter
                text: host._shown
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.pixelSize: 14
                color: Theme.onInverseSurface
            }
            // The notice's one action (for example "Update"), in the inverse primary colour.
            KitButton {
                id: action
                objectName: "noticeAction"
                anchors.verticalCenter: parent.verticalCenter
                variant: "text"
                visible: NoticeCenter.actionText !== ""
                text: NoticeCenter.actionText
                contentColor: Theme.inversePrimary
                onClicked: NoticeCenter.triggerAction()
            }
            KitIconButton {
                id: dismiss
                anchors.verticalCenter: parent.verticalCenter
                iconName: "close"
                iconColor: Theme.onInverseSurface
                tooltip: "Dismiss"
                onClicked: NoticeCenter.next()
            }
        }
    }
}
