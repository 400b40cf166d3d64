// One entry of a row's actions menu.
import QtQml

QtObject {
    property string icon
    property string label
    property bool destructive: false
    // False leaves the action out of the menu.
    property bool shown: true
    signal selected()
}
