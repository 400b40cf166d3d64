// "Change role": three choices; choosing one answers with its role word. Each
// choice is a Tab stop, and the arrow keys move between them.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AnswerDialog {
    id: dialog
    objectName: "changeRoleDialog"
    property string current

    title: "Change role"
    confirmLabel: ""
    cancelLabel: "Cancel"

    contentItem: ColumnLayout {
        spacing: 0
        Repeater {
            id: choices
            model: [{ label: "Admin", role: "admin" }, { label: "Member", role: "user" }, { label: "Guest", role: "guest" }]
            delegate: RadioDelegate {
                id: choice
                required property var modelData
                required property int index
                objectName: "roleChoice:" + modelData.role
                Layout.fillWidth: true
                // A delegate takes no focus of its own.
                focusPolicy: Qt.StrongFocus
                text: modelData.label
                checked: dialog.current === modelData.role
                onClicked: dialog.settle(modelData.role)
                Keys.onUpPressed: dialog._step(index, -1)
                Keys.onDownPressed: dialog._step(index, 1)
                Keys.onLeftPressed: dialog._step(index, -1)
                Keys.onRightPressed: dialog._step(index, 1)
                FocusRing {
                    gap: -2
                    z: 1
                    shown: choice.visualFocus
                }
            }
        }
    }

    // The keys start on the member's role, as a radio group's do.
    onOpened: {
        for (let i = 0; i < choices.count; ++i) {
            if (choices.itemAt(i).checked)
                choices.itemAt(i).forceActiveFocus()
        }
    }

    // The arrow keys go round the choices, marking the one they reach.
    function _step(from, by) {
        const next = choices.itemAt((from + by + choices.count) % choices.count)
        if (next)
            next.forceActiveFocus(Qt.TabFocusReason)
    }
}
