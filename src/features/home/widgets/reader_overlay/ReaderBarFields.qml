// The fields of the reader's bottom bar: one row sharing the width by each
// field's `flex` when there is room (600 px or more), else one column. Both
// readers' bars are made of it, and open their pickers through it.
import QtQuick
import Tambrel

Item {
    id: bar
    readonly property bool stacked: width < 600
    readonly property int rowGap: 12
    readonly property int columnGap: 8

    implicitWidth: 600
    implicitHeight: _height
    property real _height: 0

    onWidthChanged: relayout()
    onChildrenChanged: relayout()
    // While the bar is hidden every field reads as invisible: the layout waits
    // (a window resized meanwhile would otherwise leave the bar empty) and is
    // made again when the bar shows.
    onVisibleChanged: relayout()
    Component.onCompleted: relayout()

    // Opens a picker sheet (setlist, chart or part) over the bar: a fresh sheet
    // each time, gone once it closes; `onChosen`, if given, hears the index
    // picked. Returns the sheet.
    function openPicker(properties, onChosen) {
        const sheet = _pickerSheet.createObject(bar, properties)
        if (onChosen)
            sheet.selected.connect(onChosen)
        sheet.closed.connect(() => sheet.destroy())
        sheet.open()
        return sheet
    }
    readonly property Component _pickerSheet: Component {
        UnifiedPickerSheet {}
    }

    function _fields() {
        var out = [];
        for (var i = 0; i < children.length; ++i) {
            if (children[i].visible)
                out.push(children[i]);
        }
        return out;
    }

    function relayout() {
        if (!visible)
            return;
        var fields = _fields();
        if (fields.length === 0) {
            _height = 0;
            return;
        }
        if (stacked) {
            var y = 0;
            for (var i = 0; i < fields.length; ++i) {
                var f = fields[i];
                f.x = 0;
                f.y = y;
                f.width = bar.width;
                f.height = f.implicitHeight;
                y += f.height + (i + 1 < fields.length ? columnGap : 0);
            }
            _height = y;
            return;
        }
        var total = 0;
        for (var j = 0; j < fields.length; ++j)
            total += Math.max(1, fields[j].flex === undefined ? 1 : fields[j].flex);
        var free = bar.width - rowGap * (fields.length - 1);
        var x = 0;
        var h = 0;
        for (var k = 0; k < fields.length; ++k) {
            var g = fields[k];
            var share = Math.max(1, g.flex === undefined ? 1 : g.flex) / total;
            g.x = x;
            g.y = 0;
            g.width = free * share;
            g.height = g.implicitHeight;
            x += g.width + rowGap;
            h = Math.max(h, g.height);
        }
        _height = h;
    }
}
