// An ensemble's picture: the server picture when it has a picture id, else
// the picture address (network, or a local file that exists), else a group icon.
import QtQuick
import Tambrel

AvatarCircle {
    id: root
    property var ensemble: null
    readonly property string _avatarId: ensemble ? ensemble.avatarId : ""

    iconName: "group"
    // The server picture arrives through the account's picture store; until
    // then (and without one) the group icon stands in.
    source: ensemble && _avatarId === "" ? ScreenKit.pictureSource(ensemble.avatarUrl) : ""
}
