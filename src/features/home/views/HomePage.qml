// HomePage: not built yet; shows its title.
import QtQuick
import Tambrel

PlaceholderPage {
    pageTitle: "Home"
    detail: setlist !== null && setlist !== undefined ? "Setlist " + setlist : ""
    property var setlist: null
}
