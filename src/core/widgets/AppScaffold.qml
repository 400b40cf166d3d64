// The page frame of nearly every page: app bar with the title and the sync
// action, the navigation drawer (not on sub-pages), the body and an optional
// floating action button. The body is the scaffold's own content.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Page {
    id: scaffold
    // title: the app bar's text (Page.title).
    property Item floatingActionButton: null
    property bool isSubPage: false
    property bool showAppBar: true
    // Called by the drawer's "Home" tile instead of navigating, when given.
    property var homeAction: null
    readonly property alias drawer: appDrawer

    // The reader opens the drawer from its own controls when the bar is hidden.
    function openDrawer() {
        if (!isSubPage)
            appDrawer.open()
    }

    // The account as the frame shows it, filled from above.
    ShellAccount {
        id: account
    }

    readonly property bool _current: StackView.view ? StackView.status === StackView.Active : visible

    background: Rectangle {
        color: Theme.surface
    }

    header: ToolBar {
        id: appBar
        objectName: "appBar"
        visible: scaffold.showAppBar
        height: visible ? 64 : 0
        Material.elevation: 0
        background: Rectangle {
            color: Theme.surface
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            spacing: 4

            KitIconButton {
                objectName: scaffold.isSubPage ? "appBarBack" : "appBarMenu"
                iconName: scaffold.isSubPage ? "arrow_back" : "menu"
                iconColor: Theme.onSurface
                tooltip: scaffold.isSubPage ? "Back" : "Open navigation menu"
                onClicked: scaffold.isSubPage ? Router.back() : appDrawer.open()
            }
            Label {
                objectName: "appBarTitle"
                text: scaffold.title
                textFormat: Text.PlainText
                font.pixelSize: 22
                color: Theme.onSurface
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.leftMargin: 4
            }
            SyncStatusAction {
                account: account
            }
        }
    }

    AppDrawer {
        id: appDrawer
        account: account
        homeAction: scaffold.homeAction
        // Only the page on screen has a drawer to swipe open; a sub-page has none.
        interactive: !scaffold.isSubPage && scaffold._current
        onAboutToShow: if (scaffold.isSubPage) close()
    }

    onFloatingActionButtonChanged: {
        if (floatingActionButton)
            floatingActionButton.parent = fabHolder
    }
    // A child of the page itself, after its bar and body: the button comes
    // last in the Tab order, as it sits last on the screen.
    Item {
        id: fabHolder
        z: 10
        anchors.right: parent ? parent.right : undefined
        anchors.bottom: parent ? parent.bottom : undefined
        anchors.margins: 16
        width: childrenRect.width
        height: childrenRect.height
        Component.onCompleted: parent = scaffold
    }
}
