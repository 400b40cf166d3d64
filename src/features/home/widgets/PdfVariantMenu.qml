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

    readonly property alias menu: menu

    // Tab reaches it; a click leaves the keyboard focus with the pages.
    focusPolicy: Qt.TabFocus
    implicitWidth: 48
    implicitHeight: 48
    hoverEnabled: true
    Accessible.name: "Reading mode"
    // Not over the menu it opened.
    ToolTip.visible: hovered && !menu.visible && !pressed
    ToolTip.delay: 600
    ToolTip.text: "Reading mode"
    background: Rectangle {
        implicitWidth: 40
        implicitHeight: 40
        width: 40
        height: 40
        anchors.centerIn: parent
        radius: 20
        color: "transparent"
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.onSurface
            opacity: root.down ? 0.12 : root.hovered ? 0.08 : root.visualFocus ? 0.12 : 0
        }
        FocusRing {
            objectName: "focusRing"
            shown: root.visualFocus
        }
    }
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
        width: 224
        // The menu's own items, one per mode in the order of the modes (a
        // Repeater's items would not be laid out in the menu's list).
        VariantItem { variant: PdfViewVariant.VerticalPaged }
        VariantItem { variant: PdfViewVariant.HorizontalSwipe }
        VariantItem { variant: PdfViewVariant.HalfPageTurn }
    }

    component VariantItem: MenuItem {
        id: item
        property int variant
        objectName: "pdfVariant_" + PdfViewVariants.storedName(variant)
        height: 48
        text: PdfViewVariants.label(variant)
        // The mode's icon, a 12-pixel gap, the label, and the check mark at the end.
        contentItem: Item {
            implicitWidth: 24 + 12 + label.implicitWidth + 24 + 18
            implicitHeight: 24
            Icon {
                id: modeIcon
                name: PdfViewVariants.icon(item.variant)
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                id: label
                text: item.text
                color: Theme.onSurface
                anchors.left: modeIcon.right
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
            }
            Icon {
                objectName: "pdfVariantCheck"
                name: "check"
                size: 18
                visible: item.variant === root.current
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        onTriggered: root.selected(item.variant)
    }
}
