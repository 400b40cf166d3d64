// AccountCenterPage: not built yet; shows its title.
import QtQuick
import Tambrel

PlaceholderPage {
    pageTitle: "Account & Ensembles"
}
