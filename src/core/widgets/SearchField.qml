// The outlined search box of the list pages and the chart picker. It keeps its
// own text unless the user hands in a controller (any object with a `text`
// property), which it then follows both ways.
import QtQuick
import QtQuick.Controls
import Tambrel

TextField {
    id: field
    property string hint
    property QtObject controller: null
    property bool autofocus: false
    property bool dense: false
    property string label
    // What lies behind the field, so that the floating label's cut through the
    // outline matches it (a sheet or card is not the window's colour).
    property color labelBackground: field.Window.window ? field.Window.window.color : Theme.surface
    // Called with the whole new text after every edit and after clearing.
    signal changed(string text)

    readonly property bool _floating: label !== "" && (activeFocus || text !== "")

    implicitHeight: dense ? 40 : 56
    leftPadding: 44
    rightPadding: text !== "" ? 44 : 16
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: 16
    color: Theme.onSurface
    selectionColor: Theme.primaryContainer
    selectedTextColor: Theme.onPrimaryContainer
    placeholderText: ""
    inputMethodHints: Qt.ImhNoPredictiveText
    EnterKey.type: Qt.EnterKeySearch
    selectByMouse: true

    background: Rectangle {
        radius: 4
        color: "transparent"
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Theme.primary : Theme.outline
    }

    Icon {
        name: "search"
        size: 22
        color: Theme.onSurfaceVariant
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
    }

    // Placeholder: the label (which replaces the hint) or the hint.
    Text {
        objectName: "searchFieldPlaceholder"
        readonly property bool isLabel: field.label !== ""
        visible: isLabel ? true : field.text === ""
        text: isLabel ? field.label : field.hint
        textFormat: Text.PlainText
        color: isLabel && field.activeFocus ? Theme.primary : Theme.onSurfaceVariant
        font.pixelSize: field._floating ? 12 : 16
        x: field._floating ? 12 : field.leftPadding
        y: field._floating ? -height / 2 : (field.height - height) / 2
        leftPadding: field._floating ? 4 : 0
        rightPadding: field._floating ? 4 : 0
        elide: Text.ElideRight
        width: Math.min(implicitWidth, field.width - x - 16)
        // The floating label cuts the outline.
        Rectangle {
            visible: field._floating
            anchors.fill: parent
            z: -1
            color: field.labelBackground
        }
    }

    KitIconButton {
        objectName: "searchFieldClear"
        visible: field.text !== ""
        iconName: "close"
        tooltip: "Clear search"
        anchors.right: parent.right
        anchors.rightMargin: 0
        anchors.verticalCenter: parent.verticalCenter
        focusPolicy: Qt.NoFocus
        onClicked: {
            field.clear()
            if (field.controller)
                field.controller.text = ""
            field.changed("")
        }
    }

    onTextEdited: {
        if (controller && controller.text !== text)
            controller.text = text
        changed(text)
    }

    // Takes the keyboard and goes on with `typed` at the end of the text, as
    // if the user had typed it here (a list below hands on its letters).
    function typeOn(typed) {
        forceActiveFocus(Qt.TabFocusReason)
        deselect()
        cursorPosition = text.length
        insert(cursorPosition, typed)
        if (controller && controller.text !== text)
            controller.text = text
        changed(text)
    }

    // Follow the controller, and take its text when the user swaps controllers.
    onControllerChanged: if (controller) text = controller.text
    Connections {
        target: field.controller
        ignoreUnknownSignals: true
        function onTextChanged() {
            if (field.text !== field.controller.text)
                field.text = field.controller.text
        }
    }

    // Autofocus is for mouse-and-keyboard users; a touch user would get the
    // on-screen keyboard thrown at them.
    Component.onCompleted: {
        if (controller)
            text = controller.text
        if (autofocus && ScreenKit.traditionalInput)
            forceActiveFocus()
    }
}
