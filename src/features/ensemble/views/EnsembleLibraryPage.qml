// The page of "/ensembles/:id/library": the ensemble's charts on a page of
// their own, with the way back.
import QtQuick
import Tambrel

AppScaffold {
    id: page
    objectName: "ensembleLibraryPage"

    property string ensembleId

    title: "Ensemble library"
    isSubPage: true

    EnsembleChartsBody {
        anchors.fill: parent
        ensembleId: page.ensembleId
    }
}
