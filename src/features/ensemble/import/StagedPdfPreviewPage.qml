// A staged file's PDF, as it would be uploaded, page under page.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tambrel

AppScaffold {
    id: page
    objectName: "stagedPdfPreviewPage"
    property string partName
    property PdfDocumentRef document: null

    title: partName
    isSubPage: true

    BusyIndicator {
        anchors.centerIn: parent
        visible: !!page.document && page.document.status === PdfDocumentRef.Opening
        running: visible
    }
    Label {
        anchors.centerIn: parent
        visible: !page.document || page.document.status === PdfDocumentRef.Failed
        text: "Couldn't open this chart"
        color: Theme.onSurfaceVariant
    }
    ListView {
        id: pages
        objectName: "stagedPdfPages"
        anchors.fill: parent
        visible: !!page.document && page.document.status === PdfDocumentRef.Ready
        clip: true
        spacing: 12
        topMargin: 12
        bottomMargin: 12
        model: visible ? page.document.pageCount : 0
        ScrollBar.vertical: ScrollBar {}
        delegate: Item {
            id: slot
            required property int index
            readonly property size pointSize: page.document.pageSizes[index]
            width: pages.width
            height: Math.min(pages.width - 24, 900) * (pointSize.height / Math.max(1, pointSize.width))
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(pages.width - 24, 900)
                height: parent.height
                color: "white"
                PdfPageItem {
                    anchors.fill: parent
                    document: page.document
                    pageIndex: slot.index
                    active: true
                }
            }
        }
    }
}
