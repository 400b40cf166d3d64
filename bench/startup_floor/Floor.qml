// The bare window: a tool bar and page 1 of the chart, fitted to the rest.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    width: 1280
    height: 800
    visible: true
    title: "Floor"
    Material.theme: Material.Light

    header: ToolBar {
        Label {
            anchors.centerIn: parent
            text: "Gran vals"
        }
    }

    Image {
        objectName: "page"
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        cache: false
        sourceSize.width: width
        sourceSize.height: height
        // Asked for once the window has its size, so the page is drawn once.
        source: width > 0 && height > 0 ? "image://page/0" : ""
    }
}
