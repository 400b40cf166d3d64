// A round picture (bytes or an address) with an icon on the primary colour
// while there is none.
import QtQuick
import Tambrel

Rectangle {
    id: root
    property real circleRadius: 20
    property alias bytes: picture.bytes
    property alias source: picture.source
    property string iconName: "person"
    property real iconSize: circleRadius
    readonly property bool hasImage: picture.hasImage

    width: circleRadius * 2
    height: circleRadius * 2
    radius: circleRadius
    color: Theme.primary

    AvatarImage {
        id: picture
        objectName: "avatarPicture"
        anchors.fill: parent
    }
    Icon {
        objectName: "avatarIcon"
        visible: !picture.hasImage
        anchors.centerIn: parent
        name: root.iconName
        size: root.iconSize
        color: Theme.onPrimary
    }
}
