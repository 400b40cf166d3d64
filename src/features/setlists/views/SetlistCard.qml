// One setlist of the setlists page: its name, creation time, and the menu
// to its running order, renaming, its files and deleting it.
import QtQuick
import Tambrel

SelectableCard {
    id: card
    required property int index
    required property var setlistId
    required property string name
    required property var createdAt

    signal runningOrderRequested()
    signal renameRequested()
    signal editRequested()
    signal deleteRequested()

    objectName: "setlistCard_" + name
    namePrefix: "setlistCard"
    iconName: "queue_music"
    title: name
    subtitle: "Created: " + Format.dateTime(createdAt)

    actions: [
        RowAction { label: "View running order"; icon: "list"; onSelected: card.runningOrderRequested() },
        RowAction { label: "Rename"; icon: "edit"; onSelected: card.renameRequested() },
        RowAction { label: "Edit files"; icon: "playlist_add"; onSelected: card.editRequested() },
        RowAction { label: "Delete"; icon: "delete"; destructive: true; onSelected: card.deleteRequested() }
    ]
}
