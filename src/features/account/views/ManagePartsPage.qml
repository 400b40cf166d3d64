// ManagePartsPage: not built yet; shows its title.
import QtQuick
import Tambrel

PlaceholderPage {
    pageTitle: "Manage parts"
    property string ensembleId
}
