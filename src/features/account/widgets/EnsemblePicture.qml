// An ensemble's round picture, by one rule wherever it is shown: the server
// picture when the ensemble has a picture id; otherwise its picture address,
// loaded from the network when it begins with "http" or read from the local
// file it names when that file exists; else the groups icon.
import QtQuick
import Tambrel

Item {
    id: root
    // An Ensemble (id, avatarId, avatarUrl).
    property var ensemble: null
    property real circleRadius: 20
    property real iconSize: circleRadius

    readonly property string _id: ensemble ? ensemble.id : ""
    readonly property string _avatarId: ensemble && ensemble.avatarId ? ensemble.avatarId : ""
    readonly property string _address: ensemble && ensemble.avatarUrl ? ensemble.avatarUrl : ""

    implicitWidth: circleRadius * 2
    implicitHeight: circleRadius * 2

    Loader {
        anchors.fill: parent
        sourceComponent: root._avatarId !== "" ? serverPicture : addressPicture
    }

    Component {
        id: serverPicture
        EnsembleServerAvatar {
            objectName: "ensembleServerAvatar"
            ensembleId: root._id
            avatarId: root._avatarId
            circleRadius: root.circleRadius
            iconSize: root.iconSize
        }
    }
    Component {
        id: addressPicture
        AvatarCircle {
            objectName: "ensembleAddressAvatar"
            circleRadius: root.circleRadius
            iconSize: root.iconSize
            iconName: "groups"
            source: ScreenKit.pictureSource(root._address)
        }
    }
}
