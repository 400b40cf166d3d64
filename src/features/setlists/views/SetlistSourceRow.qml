// One chart of the editor's source pane: its name and an add button. A long
// press of 500 milliseconds (mouse or touch) without moving off starts dragging
// it; both setlist editors use it. By keyboard its add button is the row's
// stop: Up and Down go to the neighbouring rows (Up from the first to the
// search field), and typing goes on in the search field.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tambrel

Rectangle {
    id: row
    property var chartId
    property string title
    // The row's place in its list, and the search field above the list.
    property int rowIndex: -1
    property Item searchField: null

    signal addClicked()
    signal dragStart(point scenePos, point grab)
    signal dragMove(point scenePos)
    signal dragEnd(bool dropped)

    objectName: "editorSourceRow_" + title
    implicitHeight: 56
    radius: 12
    color: Theme.surfaceContainerLow
    border.width: 1
    border.color: Theme.outlineVariant

    MouseArea {
        id: area
        objectName: "editorSourceRowArea"
        anchors.fill: parent
        hoverEnabled: true
        property bool dragging: false
        // Where the press began and where the pointer is now, in the row.
        property point pressedAt
        property point pointerAt
        onPressed: mouse => {
            pressedAt = Qt.point(mouse.x, mouse.y)
            pointerAt = pressedAt
            hold.start()
        }
        onPositionChanged: mouse => {
            pointerAt = Qt.point(mouse.x, mouse.y)
            if (dragging) {
                row.dragMove(area.mapToItem(null, mouse.x, mouse.y))
                return
            }
            // A press that moves off before the wait is over is not a long
            // press: it drags nothing, now or later.
            const far = Qt.styleHints.startDragDistance
            if (hold.running && (Math.abs(mouse.x - pressedAt.x) > far || Math.abs(mouse.y - pressedAt.y) > far))
                hold.stop()
        }
        onReleased: finish(true)
        onCanceled: finish(false)
        function begin() {
            if (!pressed || dragging)
                return
            dragging = true
            // From here on the list must not take the gesture as a flick.
            preventStealing = true
            row.dragStart(area.mapToItem(null, pointerAt.x, pointerAt.y), pointerAt)
        }
        function finish(dropped) {
            hold.stop()
            if (!dragging)
                return
            dragging = false
            preventStealing = false
            row.dragEnd(dropped)
        }
        HoldTimer {
            id: hold
            interval: 500
            onElapsed: area.begin()
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: Theme.onSurface
        opacity: area.dragging ? 0.12 : area.pressed ? 0.08 : area.containsMouse ? 0.04 : 0
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 4
        spacing: 12
        Icon { name: "library_music"; color: Theme.primary; size: 22 }
        Label {
            objectName: "editorSourceRowTitle"
            Layout.fillWidth: true
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 15
            color: Theme.onSurface
        }
        KitIconButton {
            id: add
            objectName: "editorAddButton"
            iconName: "add"
            iconColor: Theme.primary
            tooltip: "Add to setlist"
            onClicked: row.addClicked()
            Keys.onUpPressed: row._step(-1)
            Keys.onDownPressed: row._step(1)
            Keys.onPressed: event => {
                // A letter typed on a row goes on with the search.
                const plain = !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
                if (plain && row.searchField && event.text.length > 0 && event.text.charCodeAt(0) > 32
                        && event.text.charCodeAt(0) !== 127) {
                    event.accepted = true
                    row.searchField.typeOn(event.text)
                }
            }
        }
    }

    // Puts the keyboard on the row's add button.
    function focusAdd() {
        add.forceActiveFocus(Qt.TabFocusReason)
    }
    function _step(by) {
        const view = ListView.view
        const to = rowIndex + by
        if (to < 0) {
            if (searchField)
                searchField.forceActiveFocus(Qt.TabFocusReason)
            return
        }
        if (!view || to >= view.count)
            return
        view.positionViewAtIndex(to, ListView.Contain)
        const next = view.itemAtIndex(to)
        if (next)
            next.focusAdd()
    }
}
