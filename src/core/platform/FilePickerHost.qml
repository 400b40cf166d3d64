// Shows the file dialog that FilePicker asks for. One instance lives in the
// window overlay.
import QtQuick
import QtQuick.Dialogs
import Tambrel

Item {
    id: host
    property int requestId: 0

    FileDialog {
        id: dialog
        onAccepted: FilePicker.complete(host.requestId,
                                        fileMode === FileDialog.OpenFiles ? selectedFiles : [selectedFile])
        onRejected: FilePicker.complete(host.requestId, [])
    }

    Connections {
        target: FilePicker
        function onRequested(requestId, mode, nameFilters, suggestedName, title) {
            host.requestId = requestId
            dialog.title = title
            dialog.nameFilters = nameFilters
            dialog.fileMode = mode === FilePicker.Save ? FileDialog.SaveFile
                            : mode === FilePicker.OpenOne ? FileDialog.OpenFile : FileDialog.OpenFiles
            if (mode === FilePicker.Save)
                dialog.selectedFile = suggestedName
            dialog.open()
        }
    }
}
