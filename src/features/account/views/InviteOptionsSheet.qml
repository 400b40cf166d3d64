// The members page's invite options: the join code as a QR code, or an
// invitation to one e-mail address.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

BottomSheet {
    id: sheet
    objectName: "inviteOptionsSheet"
    signal qrChosen()
    signal emailChosen()

    component OptionTile: ItemDelegate {
        id: tile
        // The keyboard focus mark, inside the row.
        FocusRing {
            gap: -2
            z: 1
            shown: tile.visualFocus
        }
        // A delegate takes no focus of its own; each row is a Tab stop.
        focusPolicy: Qt.TabFocus
        property string iconName
        property string subtitle
        Layout.fillWidth: true
        leftPadding: 24
        rightPadding: 24
        topPadding: 12
        bottomPadding: 12
        contentItem: RowLayout {
            spacing: 16
            Icon { name: tile.iconName; size: 24; color: Theme.onSurfaceVariant }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Label {
                    text: tile.text
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    color: Theme.onSurface
                    Layout.fillWidth: true
                }
                Label {
                    text: tile.subtitle
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: Theme.onSurfaceVariant
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }
    }

    OptionTile {
        objectName: "inviteWithQr"
        iconName: "qr_code_2"
        text: "With a QR code"
        subtitle: "Show, share or print it - people scan to request to join."
        onClicked: { sheet.close(); sheet.qrChosen() }
    }
    OptionTile {
        objectName: "inviteByEmail"
        iconName: "mail_outline"
        text: "By email"
        subtitle: "Send an invitation to one address."
        onClicked: { sheet.close(); sheet.emailChosen() }
    }
}
