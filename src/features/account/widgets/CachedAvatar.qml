// A round server picture from an ensemble database's picture store: the
// stored one while the server's picture id is unchanged, else fetched once.
// The fallback icon stands on the primary colour while there is none.
import QtQuick
import Tambrel

AvatarCircle {
    id: root
    property string ensembleId
    // "member" or "joinRequest".
    property string ownerSource: "member"
    property string ownerId
    property string avatarId
    property string fallbackIcon: "person_outline"

    iconName: fallbackIcon
    iconSize: circleRadius
    bytes: loader.bytes

    CachedAvatarLoader {
        id: loader
        ensembleId: root.ensembleId
        source: root.ownerSource
        ownerId: root.ownerId
        avatarId: root.avatarId
    }
}
