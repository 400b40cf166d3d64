// Ticks a set of ids out of named choices. The working selection keeps the
// order in which ids entered it (the starting ones first), and ids that are
// not among the choices stay in it unseen.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AnswerDialog {
    id: dialog
    objectName: "multiSelectDialog"
    property var choices: []
    property var working: []

    width: parent ? Math.min(560, parent.width - 48) : 560
    confirmLabel: "Save"
    confirmValue: function() { return dialog.working.slice() }

    function toggle(id, ticked) {
        const next = working.filter(x => x !== id)
        if (ticked)
            next.push(id)
        working = next
    }

    contentItem: Item {
        implicitHeight: dialog.choices.length === 0 ? empty.implicitHeight
                                                     : Math.min(list.contentHeight, 360)
        Label {
            id: empty
            objectName: "multiSelectEmpty"
            visible: dialog.choices.length === 0
            text: "Nothing to choose yet."
            color: Theme.onSurfaceVariant
            font.pixelSize: 14
        }
        ListView {
            id: list
            anchors.fill: parent
            visible: dialog.choices.length > 0
            clip: true
            model: dialog.choices
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}
            delegate: CheckDelegate {
                required property var modelData
                objectName: "choice:" + modelData.name
                width: ListView.view.width
                text: modelData.name
                checked: dialog.working.indexOf(modelData.id) >= 0
                onToggled: dialog.toggle(modelData.id, checked)
            }
        }
    }
}
