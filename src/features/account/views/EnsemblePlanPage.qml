// EnsemblePlanPage: not built yet; shows its title.
import QtQuick
import Tambrel

PlaceholderPage {
    pageTitle: "Plan & usage"
    property string ensembleId
}
