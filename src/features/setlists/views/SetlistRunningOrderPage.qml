// A setlist's running order, pushed above the setlists page: its entries
// numbered from 1, read once when the page opens. A tap opens the reader on
// that chart of the setlist.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

AppScaffold {
    id: page
    objectName: "setlistRunningOrderPage"
    property var setlistId: 0
    property string setlistName: ""
    readonly property var scope: AccountScope.current
    readonly property alias viewModel: vm

    title: setlistName
    isSubPage: true

    SetlistRunningOrderViewModel {
        id: vm
        setlistId: page.setlistId
        Component.onCompleted: {
            if (page.scope)
                setlistRepository = page.scope.setlistRepository
            startLoad()
        }
    }

    function openInHome(index) {
        vm.rememberIndex(index)
        Router.go(Router.path("home", {}, {setlist: page.setlistId}))
    }

    BusyIndicator {
        objectName: "runningOrderSpinner"
        anchors.centerIn: parent
        running: visible
        visible: vm.state === ScreenKind.Loading
    }

    ErrorState {
        objectName: "runningOrderError"
        anchors.fill: parent
        visible: vm.state === ScreenKind.Error
        title: "Couldn't load this setlist"
        errorMessage: visible ? vm.errorMessage : ""
        onRetry: vm.startLoad()
    }

    EmptyState {
        objectName: "runningOrderEmpty"
        anchors.fill: parent
        visible: vm.state === ScreenKind.Empty
        icon: "playlist_remove"
        title: "This setlist is empty"
        message: "Add PDFs to it from the setlist editor."
    }

    ListView {
        id: list
        objectName: "runningOrderList"
        anchors.fill: parent
        anchors.topMargin: 8
        visible: vm.state === ScreenKind.Content
        clip: true
        spacing: 8
        model: vm.entries
        bottomMargin: 24
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        delegate: ListCard {
            id: row
            required property int index
            required property string fileName
            objectName: "runningOrderRow_" + index
            onClicked: page.openInHome(row.index)
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 12
                spacing: 16
                Rectangle {
                    Layout.preferredWidth: 36
                    Layout.preferredHeight: 36
                    radius: 18
                    color: Theme.primaryContainer
                    Label {
                        objectName: "runningOrderPosition"
                        anchors.centerIn: parent
                        text: String(row.index + 1)
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: Theme.onPrimaryContainer
                    }
                }
                Label {
                    objectName: "runningOrderName"
                    Layout.fillWidth: true
                    text: row.fileName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 16
                    color: Theme.onSurface
                }
                Icon {
                    name: "chevron_right"
                    color: Theme.onSurfaceVariant
                }
            }
        }
    }
}
