// The reader's "Reading mode" button and its menu of the three page layouts.
import QtQuick
import QtQuick.Controls
import Tambrel

ToolButton {
    id: root
    objectName: "pdfVariantMenuButton"

    property int current: PdfViewVariant.HorizontalSwipe
    signal selected(int variant)
    signal opened()

    ToolTip.visible: hovered
    ToolTip.text: "Reading mode"
    contentItem: Icon {
        name: PdfViewVariants.icon(root.current)
        color: Theme.onSurface
        opacity: root.enabled ? 1 : 0.45
    }
    onClicked: {
        menu.open()
        root.opened()
    }

    Menu {
        id: menu
        objectName: "pdfVariantMenu"
        y: root.height
        Repeater {
            model: PdfViewVariants.all()
            delegate: MenuItem {
                id: item
                required property int modelData
                objectName: "pdfVariant_" + PdfViewVariants.storedName(modelData)
                height: 48
                text: PdfViewVariants.label(modelData)
                contentItem: Row {
                    spacing: 12
                    Icon { name: PdfViewVariants.icon(item.modelData); anchors.verticalCenter: parent.verticalCenter }
                    Label {
                        text: item.text
                        width: 140
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Icon {
                        name: "check"
                        size: 18
                        visible: item.modelData === root.current
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                onTriggered: root.selected(modelData)
            }
        }
    }
}
