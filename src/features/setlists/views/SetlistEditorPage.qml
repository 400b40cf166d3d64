// SetlistEditorPage: not built yet; shows its title.
import QtQuick
import Tambrel

PlaceholderPage {
    pageTitle: "Edit setlist"
    detail: "Setlist " + setlistId
    property int setlistId: 0
}
