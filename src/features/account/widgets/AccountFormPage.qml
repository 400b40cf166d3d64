// The frame of the account pages (sign-in, registration, verification,
// password reset): a page with an app bar of its own (the back arrow, which
// leads home when there is no page to return to; no drawer, no sync action), a centred
// spinner until the account is there, then the form in a scrolling column.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Page {
    id: page
    // The page's AccountFormViewModel.
    property var viewModel: null
    default property alias form: column.data
    // On screen: the top of the stack (always, outside a stack).
    readonly property bool onScreen: StackView.view ? StackView.status === StackView.Active : true

    background: Rectangle { color: Theme.surface }

    header: ToolBar {
        objectName: "appBar"
        height: 64
        Material.elevation: 0
        background: Rectangle { color: Theme.surface }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            spacing: 4
            KitIconButton {
                objectName: "appBarBack"
                iconName: "arrow_back"
                iconColor: Theme.onSurface
                tooltip: "Back"
                onClicked: Router.back()
            }
            Label {
                objectName: "appBarTitle"
                text: page.title
                textFormat: Text.PlainText
                font.pixelSize: 22
                color: Theme.onSurface
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.leftMargin: 4
            }
        }
    }

    BusyIndicator {
        objectName: "accountPageSpinner"
        anchors.centerIn: parent
        visible: !page.viewModel || !page.viewModel.ready
        running: visible
    }

    Flickable {
        id: flick
        objectName: "accountForm"
        visible: page.viewModel && page.viewModel.ready
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: Math.max(16, (flick.width - width) / 2)
            y: 16
            width: Math.min(440, flick.width - 32)
            spacing: 0
        }
    }
}
