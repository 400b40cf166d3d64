// An ensemble's round picture from the personal database's picture store:
// the stored one while the server's picture id is unchanged, else fetched
// once through the account. Without a picture the groups icon stands on the
// primary colour.
import QtQuick
import Tambrel

AvatarCircle {
    id: root
    property string ensembleId
    property string avatarId
    property string icon: "groups"

    iconName: icon
    iconSize: circleRadius
    bytes: loader.bytes

    CachedAvatarLoader {
        id: loader
        source: "ensemble"
        ownerId: root.ensembleId
        avatarId: root.avatarId
    }
}
