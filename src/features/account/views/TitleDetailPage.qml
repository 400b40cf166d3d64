// TitleDetailPage: not built yet; shows its title.
import QtQuick
import Tambrel

PlaceholderPage {
    pageTitle: "Chart"
    property string ensembleId
    property string titleId
}
