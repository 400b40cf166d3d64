// An ensemble record's picture: the server picture through the picture store
// of the personal database (see EnsembleServerAvatar).
import QtQuick
import Tambrel

EnsembleServerAvatar {
    property var ensemble: null
    ensembleId: ensemble ? ensemble.id : ""
    avatarId: ensemble ? ensemble.avatarId : ""
}
