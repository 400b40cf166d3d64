// EnsembleSetlistsPage: not built yet; shows its title.
import QtQuick
import Tambrel

PlaceholderPage {
    pageTitle: "Manage setlists"
    property string ensembleId
}
