// A page that is not built yet: its title, centred, inside the page frame, so
// that it can be left like any other page (the drawer, or the back button
// when it was stacked on another page).
import QtQuick
import QtQuick.Controls
import Tambrel

AppScaffold {
    id: page

    property string pageTitle
    property string detail

    title: pageTitle
    isSubPage: StackView.index > 0

    Column {
        anchors.centerIn: parent
        spacing: 8

        Label {
            objectName: "placeholderTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.pageTitle
            textFormat: Text.PlainText
            font.pixelSize: 28
            color: Theme.onSurface
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: page.detail !== ""
            text: page.detail
            textFormat: Text.PlainText
            color: Theme.onSurfaceVariant
        }
    }
}
