// A member's picture, cached in the ensemble's own database.
import QtQuick
import Tambrel

CachedAvatar {
    property string memberId
    ownerSource: "member"
    ownerId: memberId
    circleRadius: 20
    fallbackIcon: "person_outline"
}
