// Shows the router's stack. The router is C++ and outlives this view, so a
// rebuilt view starts from the stack as it stands.
import QtQuick
import QtQuick.Controls
import Tambrel

StackView {
    id: view

    function propertiesOf(entry) {
        const p = Object.assign({}, entry.properties)
        p.objectName = "page-" + (entry.name !== "" ? entry.name : "not-found")
        return p
    }

    function rebuild() {
        clear(StackView.Immediate)
        const entries = Router.entries()
        for (let i = 0; i < entries.length; ++i)
            push(entries[i].page, propertiesOf(entries[i]), StackView.Immediate)
    }

    Component.onCompleted: rebuild()

    // With the animations off (TAMBREL_ANIMATIONS=off, as in the tests) a page
    // comes at once.
    function _op(animated) {
        return Theme.animations ? animated : StackView.Immediate
    }
    // A page that came at once: no transition's end hands it the keys.
    function _settledAtOnce() {
        if (!view.busy)
            Qt.callLater(focusCurrentPage)
    }

    // A page that knows where its keys belong (the reader: the turn keys and
    // the pedals that send them) offers takeKeyFocus(). It is called when a
    // page change is over, and whenever the key focus falls to the window's
    // fallback: the page on its way out may have held the focus until it went.
    function focusCurrentPage() {
        const page = view.currentItem
        if (!view.busy && page && typeof page.takeKeyFocus === "function")
            page.takeKeyFocus()
    }
    onBusyChanged: if (!busy) focusCurrentPage()
    readonly property Item _focusedItem: Window.activeFocusItem
    on_FocusedItemChanged: if (_focusedItem && _focusedItem.objectName === "focusFallback") Qt.callLater(focusCurrentPage)

    // A view whose interface was discarded (a restart took it out of the
    // window) builds nothing more: its account scope may be gone.
    Connections {
        target: Router
        enabled: view.Window.window !== null
        function onReplaced() {
            const entry = Router.entries()[0]
            if (view.depth === 0)
                view.push(entry.page, view.propertiesOf(entry), StackView.Immediate)
            else
                view.replace(null, entry.page, view.propertiesOf(entry), view._op(StackView.ReplaceTransition))
            view._settledAtOnce()
        }
        function onPushed(entry) {
            view.push(entry.page, view.propertiesOf(entry), view._op(StackView.PushTransition))
            view._settledAtOnce()
        }
        function onTopReplaced(entry) {
            view.replace(view.currentItem, entry.page, view.propertiesOf(entry), view._op(StackView.ReplaceTransition))
            view._settledAtOnce()
        }
        function onPopped() {
            // Down to the page below the top one, as a plain pop() does.
            if (view.depth > 1)
                view.pop(view.get(view.depth - 2), view._op(StackView.PopTransition))
            view._settledAtOnce()
        }
    }
}
