// The admin's join code sheet: the ensemble's current code as a QR code and
// as text, with "Share", "Save image" and "New code". It loads the code when
// it opens; closing it discards everything.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

BottomSheet {
    id: sheet
    objectName: "joinQrSheet"
    property alias ensembleId: model.ensembleId
    property alias ensembleName: model.ensembleName
    readonly property alias model: model

    JoinQrSheetModel {
        id: model
        objectName: "joinQrModel"
    }
    onAboutToShow: model.start()

    Label {
        text: "Invite with a QR code"
        textFormat: Text.PlainText
        font.pixelSize: 22
        color: Theme.onSurface
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        Layout.leftMargin: 24
        Layout.rightMargin: 24
    }
    Label {
        text: "People who scan it (or type the code) appear under Requests, where you admit them as a member or a guest and assign parts."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 14
        color: Theme.onSurfaceVariant
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.leftMargin: 24
        Layout.rightMargin: 24
    }
    BusyIndicator {
        objectName: "joinQrLoading"
        visible: model.loading
        running: visible
        Layout.alignment: Qt.AlignHCenter
        Layout.margins: 24
    }
    Label {
        objectName: "joinQrError"
        visible: !model.loading && model.errorText !== ""
        text: model.errorText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.error
        font.pixelSize: 14
        Layout.fillWidth: true
        Layout.margins: 24
    }
    ColumnLayout {
        id: codeArea
        objectName: "joinQrCodeArea"
        visible: !model.loading && model.errorText === "" && model.code !== ""
        spacing: 0
        // The sheet's whole width, so that its centred rows stand in the
        // sheet's middle (filling alone left it as narrow as its buttons).
        Layout.fillWidth: true
        Layout.preferredWidth: sheet.availableWidth
        Layout.topMargin: 16

        // White in dark mode too: scanners want dark modules on light.
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 200 + 2 * (10 + 12)
            implicitHeight: implicitWidth
            radius: 12
            color: "white"
            QrCodeItem {
                objectName: "joinQrCode"
                anchors.fill: parent
                anchors.margins: 22
                text: model.code
            }
        }
        Label {
            objectName: "joinQrPrettyCode"
            text: model.prettyCode
            textFormat: Text.PlainText
            font.pixelSize: 24
            font.letterSpacing: 2
            color: Theme.onSurface
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
        }
        Label {
            text: "Works for 7 days"
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
        }
        // Centred as one block: no wider than the three buttons side by side,
        // wrapping inside the sheet's margins when they do not fit.
        Flow {
            id: actions
            readonly property real naturalWidth: shareButton.implicitWidth + saveButton.implicitWidth
                                                 + newCodeButton.implicitWidth + 2 * spacing
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            Layout.bottomMargin: 8
            Layout.preferredWidth: Math.min(naturalWidth, sheet.width - 48)
            spacing: 8
            KitButton {
                id: shareButton
                objectName: "joinQrShare"
                text: "Share"
                iconName: "share"
                enabled: model.runningAction === ""
                busy: model.runningAction === "share"
                onClicked: model.share()
            }
            KitButton {
                id: saveButton
                objectName: "joinQrSave"
                text: "Save image"
                iconName: "download"
                variant: "outlined"
                enabled: model.runningAction === ""
                busy: model.runningAction === "save"
                onClicked: model.save()
            }
            KitButton {
                id: newCodeButton
                objectName: "joinQrNewCode"
                text: "New code"
                iconName: "refresh"
                variant: "outlined"
                enabled: model.runningAction === ""
                busy: model.runningAction === "new"
                onClicked: sheet.newCodeDialog.open()
            }
        }
    }

    // Outside the sheet's column: a dialog in a layout fights it over its height.
    readonly property AnswerDialog newCodeDialog: AnswerDialog {
        objectName: "newCodeDialog"
        parent: sheet.parent
        title: "New code?"
        confirmLabel: "New code"
        onAboutToShow: _settled = false
        onAnswered: (token, result) => { if (result === true) model.newCode() }
        contentItem: Label {
            text: "The current code stops working immediately. Anyone who already sent a request keeps their place."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.onSurfaceVariant
            font.pixelSize: 14
        }
    }
}
