// The navigation drawer: header with the account switcher, the invitation and
// join-request tiles, the ensemble's sync tile, the destinations and, for an
// admin of the current ensemble, the admin destinations. It follows the
// account state and the router's location while it is open.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Drawer {
    id: drawer
    objectName: "appDrawer"
    property ShellAccount account: null
    property var homeAction: null

    // In a window under 900 pixels high the tiles are 48 high, so that an
    // admin's full list (down to "Settings") fits at 800.
    readonly property bool compact: height < 900

    edge: Qt.LeftEdge
    // Open, it holds the keyboard focus: Tab walks its tiles, Escape closes it.
    focus: true
    width: Math.min(360, (parent ? parent.width : 400) * 0.85)
    height: parent ? parent.height : 600
    padding: 0
    // With the animations off (TAMBREL_ANIMATIONS=off, as in the tests) it opens and closes
    // in one step; the style's slide takes a fifth of a second.
    enter: Transition { SmoothedAnimation { velocity: Theme.animations ? 5 : 1000 } }
    exit: Transition { SmoothedAnimation { velocity: Theme.animations ? 5 : 1000 } }

    background: Rectangle {
        color: Theme.surfaceContainerLow
    }
    // Material 3 scrim: black at 32 %, in light and dark alike.
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.32)
    }

    // Closes, then replaces the current location.
    function _go(path) {
        drawer.close()
        Router.go(path)
    }

    DrawerModel {
        id: entries
        readonly property bool hasEnsemble: drawer.account !== null && drawer.account.inEnsemble
        ready: drawer.account !== null && drawer.account.ready
        registered: drawer.account ? drawer.account.registered : false
        pendingInviteCount: drawer.account ? drawer.account.pendingInviteCount : 0
        pendingJoinRequestCount: drawer.account ? drawer.account.pendingJoinRequestCount : 0
        ensembleContext: hasEnsemble
        ensembleId: hasEnsemble ? drawer.account.currentEnsembleId : ""
        ensembleName: hasEnsemble ? drawer.account.currentEnsemble.name : ""
        ensembleRole: hasEnsemble ? drawer.account.currentEnsemble.role : ""
        location: Router.location
        hasHomeAction: typeof drawer.homeAction === "function"
    }

    AccountSwitcherSheet {
        id: switcher
        account: drawer.account
        closeDrawer: function() { drawer.close() }
    }

    contentItem: ListView {
        id: list
        objectName: "drawerList"
        clip: true
        model: entries
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}
        header: Item {
            width: list.width
            implicitHeight: headerContent.implicitHeight + 8
            height: implicitHeight
            DrawerHeaderContent {
                id: headerContent
                width: parent.width
                account: drawer.account
                onSwitchRequested: switcher.open()
            }
        }
        footer: Item { width: list.width; height: 12 }

        delegate: Loader {
            id: row
            required property int kind
            required property string title
            required property string icon
            required property string path
            required property bool highlighted
            required property int badge
            required property bool callsHome
            width: ListView.view.width
            sourceComponent: kind === DrawerModel.Divider ? divider
                           : kind === DrawerModel.SectionLabel ? sectionLabel
                           : kind === DrawerModel.SyncStatus ? syncTile : tile

            Component {
                id: divider
                Item {
                    implicitHeight: 17
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 28
                        width: parent.width - 56
                        height: 1
                        color: Theme.outlineVariant
                    }
                }
            }
            Component {
                id: sectionLabel
                Label {
                    objectName: "drawerSectionLabel"
                    text: row.title
                    textFormat: Text.PlainText
                    leftPadding: 28
                    rightPadding: 28
                    topPadding: 8
                    bottomPadding: 8
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    font.letterSpacing: 0.8
                    color: Theme.onSurfaceVariant
                }
            }
            Component {
                id: syncTile
                DrawerSyncStatus {
                    account: drawer.account
                    ensembleId: entries.ensembleId
                    onActivated: {
                        drawer.close()
                        Router.push(row.path)
                    }
                }
            }
            Component {
                id: tile
                ItemDelegate {
                    id: item
                    // The keyboard focus mark, inside the row.
                    FocusRing {
                        gap: -2
                        z: 1
                        shown: item.visualFocus
                    }
                    objectName: "drawerTile:" + row.title
                    // A delegate takes no focus of its own; each tile is a Tab stop.
                    focusPolicy: Qt.TabFocus
                    readonly property bool highlighted_: row.highlighted
                    implicitHeight: drawer.compact ? 48 : 56
                    leftPadding: 28
                    rightPadding: 28
                    hoverEnabled: true
                    onClicked: {
                        if (row.callsHome) {
                            drawer.close()
                            drawer.homeAction()
                        } else {
                            drawer._go(row.path)
                        }
                    }
                    background: Rectangle {
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        radius: height / 2
                        color: row.highlighted ? Theme.secondaryContainer : "transparent"
                        Rectangle {
                            anchors.fill: parent
                            radius: parent.radius
                            color: row.highlighted ? Theme.onSecondaryContainer : Theme.onSurface
                            opacity: item.down ? 0.12 : item.hovered ? 0.08 : 0
                        }
                    }
                    contentItem: RowLayout {
                        spacing: 12
                        Icon {
                            name: row.icon
                            color: row.highlighted ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
                        }
                        Label {
                            text: row.title
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: row.highlighted ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "drawerBadge"
                            visible: row.badge > 0
                            text: row.badge
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: row.highlighted ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
                        }
                    }
                }
            }
        }
    }
}
