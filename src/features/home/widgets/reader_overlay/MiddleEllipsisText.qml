// One line of text shortened in its middle to the width it is given.
import QtQuick
import Tambrel

Item {
    id: root
    property string text
    property alias font: line.font
    property alias color: line.color
    readonly property string shownText: line.text

    implicitWidth: line.implicitWidth
    implicitHeight: line.implicitHeight
    clip: true

    Text {
        id: line
        objectName: "middleEllipsisLine"
        anchors.fill: parent
        verticalAlignment: Text.AlignVCenter
        text: MiddleEllipsis.fit(root.text, font, root.width)
        textFormat: Text.PlainText
        wrapMode: Text.NoWrap
        elide: Text.ElideNone
        color: Theme.onSurface
        font.pixelSize: 16
    }
}
