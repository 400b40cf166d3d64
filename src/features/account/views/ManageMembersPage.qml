// ManageMembersPage: not built yet; shows its title.
import QtQuick
import Tambrel

PlaceholderPage {
    pageTitle: "Manage people"
    property string ensembleId
}
