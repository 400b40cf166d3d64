// Shows the file dialog that FilePicker asks for. One instance lives in the
// window overlay. FileDialog is the desktop's own dialog when the platform
// theme offers one (GTK or the desktop portal), else Qt Quick's.
import QtQuick
import QtQuick.Dialogs
import Tambrel

Item {
    id: host
    property int requestId: 0

    FileDialog {
        id: dialog
        objectName: "filePickerDialog"
        onAccepted: FilePicker.complete(host.requestId,
                                        fileMode === FileDialog.OpenFiles ? selectedFiles : [selectedFile],
                                        currentFolder)
        onRejected: FilePicker.complete(host.requestId, [], currentFolder)
    }

    Connections {
        target: FilePicker
        function onRequested(requestId, mode, nameFilters, title, folder, suggestedFile) {
            host.requestId = requestId
            dialog.title = title
            dialog.nameFilters = nameFilters
            dialog.fileMode = mode === FilePicker.Save ? FileDialog.SaveFile
                            : mode === FilePicker.OpenOne ? FileDialog.OpenFile : FileDialog.OpenFiles
            dialog.acceptLabel = mode === FilePicker.Save ? "Save" : "Open"
            dialog.currentFolder = folder
            dialog.selectedFile = suggestedFile
            dialog.open()
        }
    }
}
