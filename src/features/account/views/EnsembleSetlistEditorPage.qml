// EnsembleSetlistEditorPage: not built yet; shows its title.
import QtQuick
import Tambrel

PlaceholderPage {
    pageTitle: "Edit setlist"
    property string ensembleId
    property string setlistId
}
