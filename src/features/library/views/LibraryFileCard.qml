// One chart of the library list: its name, last-opened or added time, and
// the menu to rename or delete it.
import QtQuick
import Tambrel

SelectableCard {
    id: card
    required property int index
    required property var fileId
    required property string name
    required property var createdAt
    required property var lastOpenedAt

    signal renameRequested()
    signal deleteRequested()

    objectName: "libraryCard_" + name
    namePrefix: "libraryCard"
    iconName: "picture_as_pdf"
    title: name

    readonly property bool opened: Format.dateTime(lastOpenedAt) !== ""
    subtitle: opened ? "Last opened " + Format.dateTime(lastOpenedAt) : "Added " + Format.dateTime(createdAt)

    actions: [
        RowAction { label: "Rename"; icon: "edit"; onSelected: card.renameRequested() },
        RowAction { label: "Delete"; icon: "delete"; destructive: true; onSelected: card.deleteRequested() }
    ]
}
