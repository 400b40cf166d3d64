// One ensemble setlist's running order, pushed above the setlists screen:
// its charts numbered from 1 with a pill for a removed chart or one without
// the member's part. A tap opens the reader on that chart of the setlist.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

AppScaffold {
    id: page
    objectName: "ensembleSetlistView"
    property string ensembleId
    property string setlistId
    property string name
    readonly property alias viewModel: vm
    readonly property bool shown: StackView.view ? StackView.status === StackView.Active : visible
    readonly property bool failed: vm.state === ScreenKind.Error

    title: name
    isSubPage: true

    EnsembleSetlistViewModel {
        id: vm
        ensembleId: page.ensembleId
        setlistId: page.setlistId
        Component.onCompleted: start()
        onReadyToRead: if (page.shown) Router.go("/")
    }

    BusyIndicator {
        objectName: "ensembleRunningOrderSpinner"
        anchors.centerIn: parent
        visible: vm.state === ScreenKind.Loading
        running: visible
    }

    ErrorState {
        objectName: "ensembleRunningOrderError"
        anchors.fill: parent
        visible: page.failed
        title: "Couldn't load this setlist"
        errorMessage: vm.errorMessage
        errorKind: vm.errorKind
        onRetry: vm.startRetry()
    }

    EmptyState {
        objectName: "ensembleRunningOrderEmpty"
        anchors.fill: parent
        visible: vm.state === ScreenKind.Content && list.count === 0
        icon: "playlist_remove"
        title: "This setlist is empty"
        message: "An admin can add charts to it under Manage setlists."
    }

    ListView {
        id: list
        objectName: "ensembleRunningOrderList"
        anchors.fill: parent
        anchors.topMargin: 8
        visible: vm.state === ScreenKind.Content && count > 0
        clip: true
        spacing: 8
        model: vm.entries
        bottomMargin: 24
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        delegate: ListCard {
            id: row
            required property int index
            required property string titleId
            required property string name
            required property string pill
            objectName: "ensembleRunningOrderRow_" + index
            onClicked: vm.open(row.index, row.titleId)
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
                        objectName: "ensembleRunningOrderPosition"
                        anchors.centerIn: parent
                        text: String(row.index + 1)
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: Theme.onPrimaryContainer
                    }
                }
                Label {
                    objectName: "ensembleRunningOrderName"
                    Layout.fillWidth: true
                    text: row.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 16
                    color: row.pill === "Removed" ? Theme.onSurfaceVariant : Theme.onSurface
                }
                StatusPill {
                    objectName: "ensembleRunningOrderPill"
                    visible: row.pill !== ""
                    text: row.pill
                }
                Icon {
                    name: "chevron_right"
                    color: Theme.onSurfaceVariant
                }
            }
        }
    }
}
