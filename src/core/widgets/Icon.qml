// A glyph of the bundled Material Icons font, by ligature name ("menu", "sync").
import QtQuick
import Tambrel

Text {
    id: icon
    property string name
    property real size: 24

    FontLoader {
        id: iconFont
        source: "qrc:/fonts/MaterialIcons-Regular.ttf"
    }

    text: name
    font.family: iconFont.name
    font.pixelSize: size
    color: Theme.onSurface
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    textFormat: Text.PlainText
}
