// Lays a pill over the top of the home screen for 3 seconds whenever it shows
// an account context other than the one announced last ("ENSEMBLE" or
// "PERSONAL" with picture and name). The pill never takes a tap from the page.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material.impl
import QtQuick.Layouts
import Tambrel

Item {
    id: banner
    objectName: "contextSwitchBanner"
    // The AccountContext to announce.
    property var context
    property bool hasAppBar: true
    // How long the pill stays; tests shorten it.
    property int holdMs: 3000
    default property alias content: body.data

    property bool _visible: false
    property bool _settled: false
    property bool _awaitingFrame: false
    readonly property bool _ensemble: context !== undefined && context !== null && context.isEnsemble
                                      && context.hasEnsemble
    readonly property string _key: context !== undefined && context !== null ? context.key : ContextAnnouncer.kPersonalKey

    on_KeyChanged: _announceIfNew()
    Component.onCompleted: _announceIfNew()

    function _announceIfNew() {
        // Nothing to announce until the page hands in its context.
        if (context === undefined || context === null || !ContextAnnouncer.isNewContext(_key))
            return
        _visible = true
        _settled = false
        _awaitingFrame = true
        if (!banner.Window.window)
            Qt.callLater(_settle)
        hideTimer.restart()
    }
    function _settle() {
        if (!_awaitingFrame)
            return
        _awaitingFrame = false
        _settled = true
    }

    // Settling one frame after the announcement lets the pill slide in.
    Connections {
        target: banner.Window.window
        enabled: banner._awaitingFrame
        function onFrameSwapped() { banner._settle() }
    }

    Timer {
        id: hideTimer
        interval: banner.holdMs
        onTriggered: banner._visible = false
    }

    Item {
        id: body
        anchors.fill: parent
    }

    // Whose the personal context is.
    ShellAccount {
        id: account
    }

    Item {
        id: band
        objectName: "contextBannerBand"
        enabled: false // pointer events go through to the page
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: pill.height + topMargin
        readonly property real topMargin: banner.hasAppBar ? 8 : 69
        z: 1

        transform: Translate {
            y: banner._settled ? 0 : -band.height / 4
            Behavior on y { NumberAnimation { duration: Theme.animations ? 250 : 0; easing.type: Easing.OutCubic } }
        }
        opacity: banner._visible && banner._settled ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: Theme.animations ? (banner._visible ? 250 : 450) : 0; easing.type: Easing.OutCubic }
        }

        Rectangle {
            id: pill
            objectName: "contextPill"
            x: 12
            y: band.topMargin
            width: Math.min(row.implicitWidth + 5 + 18, band.width - 24)
            height: row.implicitHeight + 10
            radius: height / 2
            color: Theme.inverseSurface
            layer.enabled: band.opacity > 0
            layer.effect: ElevationEffect { elevation: 6 }

            RowLayout {
                id: row
                anchors.fill: parent
                anchors.leftMargin: 5
                anchors.topMargin: 5
                anchors.bottomMargin: 5
                anchors.rightMargin: 18
                spacing: 11

                Loader {
                    sourceComponent: banner._ensemble ? ensemblePicture : personalPicture
                }
                ColumnLayout {
                    spacing: 0
                    Layout.fillWidth: true
                    Label {
                        objectName: "contextPillKind"
                        text: (banner._ensemble ? "Ensemble" : "Personal").toUpperCase()
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        font.letterSpacing: 0.8
                        lineHeight: 1.1
                        color: Theme.onInverseSurface
                        opacity: 0.7
                    }
                    Label {
                        objectName: "contextPillName"
                        text: banner._ensemble ? banner.context.ensemble.name : banner._personalName()
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        lineHeight: 1.2
                        color: Theme.onInverseSurface
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                        Layout.maximumWidth: band.width - 24 - 5 - 18 - 34 - 11
                    }
                }
            }
        }
    }

    function _personalName() {
        if (!account.ready)
            return "Personal (local)"
        const name = account.displayName.trim()
        return account.registered && name !== "" ? name : "Personal (local)"
    }

    Component {
        id: ensemblePicture
        EnsemblePicture {
            ensemble: banner.context.ensemble
            circleRadius: 17
            iconSize: 19
        }
    }
    Component {
        id: personalPicture
        AvatarCircle {
            circleRadius: 17
            iconSize: 19
            iconName: "person"
            bytes: account.ready ? account.avatarBytes : ""
        }
    }
}
