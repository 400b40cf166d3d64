// The head of a setlist editor's source pane: the source's icon and, when
// there are other setlists to take charts from, the drop-down of the sources
// (`options`, each with a label and a value; the one whose value is `current`
// shown); otherwise the title of the only source.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

RowLayout {
    id: picker
    property string iconName
    property bool choosable: false
    property var options: []
    property var current
    property string onlyTitle

    signal picked(var value)

    Layout.fillWidth: true
    Layout.preferredHeight: 56
    spacing: 12
    Icon {
        name: picker.iconName
        color: Theme.primary
    }
    KitComboBox {
        id: sourceBox
        objectName: "editorSourceBox"
        visible: picker.choosable
        Layout.fillWidth: true
        model: picker.options
        textRole: "label"
        valueRole: "value"
        Material.background: "transparent"
        Material.foreground: Theme.onSurface
        Material.accent: Theme.primary
        currentIndex: {
            const options = picker.options
            for (let i = 0; i < options.length; ++i)
                if (options[i].value === picker.current)
                    return i
            return 0
        }
        onActivated: index => picker.picked(model[index].value)
        background: Rectangle {
            implicitHeight: 48
            radius: 4
            color: "transparent"
            border.width: sourceBox.activeFocus ? 2 : 1
            border.color: sourceBox.activeFocus ? Theme.primary : Theme.outline
        }
    }
    Label {
        objectName: "editorSourceTitle"
        visible: !sourceBox.visible
        Layout.fillWidth: true
        text: picker.onlyTitle
        font.pixelSize: 16
        font.weight: Font.Medium
        color: Theme.onSurface
    }
}
