// ManageTitlesPage: not built yet; shows its title.
import QtQuick
import Tambrel

PlaceholderPage {
    pageTitle: "Manage charts"
    property string ensembleId
}
