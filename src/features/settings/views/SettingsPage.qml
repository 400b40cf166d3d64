// The settings page ("/settings"): reader and appearance settings, how much
// room each account context takes on this device with its removal and the
// clearing of cleaned-up copies, the version, and the way to Advanced.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AppScaffold {
    id: page
    objectName: "settingsPage"
    title: "Settings"

    SettingsViewModel {
        id: vm
        objectName: "settingsViewModel"
        onRemovalFinished: (removed, localLibrary, label) => {
            if (!page._current)
                return
            if (!removed) {
                NoticeCenter.show("Couldn't remove " + label + ": " + vm.error)
                return
            }
            // Every screen drops what it held of the deleted library, and the
            // personal database is opened afresh.
            if (localLibrary)
                page.RestartWidget.restart()
        }
        onClearingFinished: (cleared, notice) => {
            if (page._current)
                NoticeCenter.show(notice)
        }
    }
    Component.onCompleted: vm.startLoad()

    readonly property var autoHideChoices: [1, 3, 5, 10, 0]
    readonly property var themeChoices: [AppSettings.System, AppSettings.Light, AppSettings.Dark]

    function openLink(url) {
        if (!vm.openLink(url))
            NoticeCenter.show("Couldn't open " + url)
    }

    property var _pendingRemoval: null

    Flickable {
        id: scroller
        objectName: "settingsScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(scroller.width, 760)
            x: (scroller.width - width) / 2
            spacing: 8

            SettingsSection {
                title: "Reader"
                Layout.fillWidth: true

                SettingsTile {
                    objectName: "keepAwakeTile"
                    title: "Keep the screen awake while reading"
                    subtitle: "Stops the display dimming mid-piece on a music stand"
                    // The switch stays as the user set it; the note says that
                    // the system would not hold the display on.
                    note: AppSettings.keepScreenAwake && ScreenAwake.refused
                          ? "This system refused to keep the screen on, so it may still dim while you read."
                          : ""
                    onClicked: AppSettings.keepScreenAwake = !AppSettings.keepScreenAwake
                    trailing: Component {
                        KitSwitch {
                            objectName: "keepAwakeSwitch"
                            checked: AppSettings.keepScreenAwake
                            onToggled: {
                                AppSettings.keepScreenAwake = checked
                                checked = Qt.binding(() => AppSettings.keepScreenAwake)
                            }
                        }
                    }
                }
                SettingsTile {
                    title: "Hide the controls after"
                    subtitle: "The bars disappear so the music fills the screen"
                    trailing: Component {
                        KitComboBox {
                            id: autoHideCombo
                            objectName: "autoHideCombo"
                            implicitWidth: 200
                            model: page.autoHideChoices.map(v => v === 0 ? "Never on a timer" : v + " seconds")
                            currentIndex: page.autoHideChoices.indexOf(AppSettings.controlsAutoHideSeconds)
                            onActivated: index => AppSettings.controlsAutoHideSeconds = page.autoHideChoices[index]
                            delegate: ItemDelegate {
                                required property int index
                                required property string modelData
                                objectName: "autoHideChoice" + index
                                width: ListView.view ? ListView.view.width : implicitWidth
                                text: modelData
                                highlighted: autoHideCombo.highlightedIndex === index
                            }
                        }
                    }
                }
            }

            SettingsSection {
                title: "Appearance"
                Layout.fillWidth: true

                SettingsTile {
                    title: "Theme"
                    subtitle: "Dark is easier on a dim stage"
                    trailing: Component {
                        KitComboBox {
                            id: themeCombo
                            objectName: "themeCombo"
                            implicitWidth: 200
                            model: ["Follow system", "Light", "Dark"]
                            currentIndex: page.themeChoices.indexOf(AppSettings.themeMode)
                            onActivated: index => AppSettings.themeMode = page.themeChoices[index]
                            delegate: ItemDelegate {
                                required property int index
                                required property string modelData
                                objectName: "themeChoice" + index
                                width: ListView.view ? ListView.view.width : implicitWidth
                                text: modelData
                                highlighted: themeCombo.highlightedIndex === index
                            }
                        }
                    }
                }
            }

            SettingsSection {
                title: "Sync & storage"
                Layout.fillWidth: true

                SettingsTile {
                    enabled: false
                    title: "Sync behaviour"
                    subtitle: "Automatic sync options are coming later"
                }
                SettingsTile {
                    objectName: "measuringTile"
                    visible: !vm.hasStorage
                    title: "Measuring storage…"
                    leading: Component {
                        BusyIndicator {
                            running: true
                            implicitWidth: 24
                            implicitHeight: 24
                            padding: 0
                        }
                    }
                }
                Repeater {
                    objectName: "storageRows"
                    model: vm.hasStorage ? vm.storageRows : []
                    delegate: ColumnLayout {
                        id: storageRow
                        required property var modelData
                        required property int index
                        objectName: "storageRow" + index
                        spacing: 0

                        SettingsTile {
                            objectName: "storageTile"
                            title: storageRow.modelData.label
                            Layout.fillWidth: true
                            hoverEnabled: false
                            leading: null
                            trailing: Component {
                                RowActionsMenu {
                                    objectName: "storageActions"
                                    actions: [
                                        RowAction {
                                            icon: storageRow.modelData.isLocalLibrary ? "delete" : "cleaning_services"
                                            label: storageRow.modelData.isLocalLibrary ? "Delete files" : "Remove downloads"
                                            destructive: true
                                            onSelected: page.confirmRemoval(storageRow.index, storageRow.modelData)
                                        }
                                    ]
                                }
                            }
                        }
                        ColumnLayout {
                            spacing: 4
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            Layout.rightMargin: 72
                            Layout.topMargin: -12
                            Layout.bottomMargin: 8
                            StackedStorageBar {
                                objectName: "storageBar"
                                fraction: storageRow.modelData.fraction
                                dbWeight: storageRow.modelData.dbWeight
                                copiesWeight: storageRow.modelData.copiesWeight
                                Layout.fillWidth: true
                            }
                            Label {
                                objectName: "storageSize"
                                text: storageRow.modelData.sizeText
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.onSurfaceVariant
                            }
                        }
                        RowLayout {
                            objectName: "copiesRow"
                            visible: storageRow.modelData.hasCopies
                            spacing: 12
                            Layout.fillWidth: true
                            Layout.leftMargin: 16 + 24
                            Layout.rightMargin: 16
                            Layout.bottomMargin: 8
                            Rectangle {
                                width: 10
                                height: 10
                                radius: 3
                                color: Theme.dark ? "#FFCA28" : "#FFA000"
                            }
                            ColumnLayout {
                                spacing: 0
                                Layout.fillWidth: true
                                Label {
                                    text: "Cleaned-up copies"
                                    textFormat: Text.PlainText
                                    font.pixelSize: 14
                                    color: Theme.onSurface
                                }
                                Label {
                                    objectName: "copiesSubtitle"
                                    text: storageRow.modelData.copiesSubtitle
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: Theme.onSurfaceVariant
                                    wrapMode: Text.Wrap
                                    Layout.fillWidth: true
                                }
                            }
                            KitButton {
                                objectName: "clearCopiesButton"
                                variant: "text"
                                text: "Delete"
                                onClicked: vm.startClearing(storageRow.index)
                            }
                        }
                    }
                }
            }

            SettingsSection {
                title: "About"
                Layout.fillWidth: true

                SettingsTile {
                    objectName: "versionTile"
                    title: "Version"
                    subtitle: vm.versionText
                    hoverEnabled: false
                }
                SettingsTile {
                    objectName: "updatesTile"
                    focusPolicy: Qt.TabFocus
                    title: "Check for updates…"
                    onClicked: vm.checkForUpdates()
                    // The answer comes as a notice; until then the tile shows that it works.
                    trailing: DesktopUpdater.checking ? checkingMark : null
                    Component {
                        id: checkingMark
                        BusyIndicator {
                            objectName: "updatesSpinner"
                            implicitWidth: 24
                            implicitHeight: 24
                            padding: 0
                            running: true
                        }
                    }
                }
                SettingsTile {
                    objectName: "privacyTile"
                    focusPolicy: Qt.TabFocus
                    title: "Privacy policy"
                    trailing: Component { Icon { name: "open_in_new"; size: 20; color: Theme.onSurfaceVariant } }
                    onClicked: page.openLink(vm.privacyUrl)
                }
                SettingsTile {
                    objectName: "feedbackTile"
                    focusPolicy: Qt.TabFocus
                    title: "Send feedback"
                    trailing: Component { Icon { name: "open_in_new"; size: 20; color: Theme.onSurfaceVariant } }
                    onClicked: page.openLink(vm.feedbackUrl)
                }
            }

            Rectangle {
                height: 1
                color: Theme.outlineVariant
                Layout.fillWidth: true
                Layout.topMargin: 8
            }
            SettingsTile {
                objectName: "advancedTile"
                focusPolicy: Qt.TabFocus
                title: "Advanced"
                subtitle: "Diagnostics and destructive actions"
                trailing: Component { Icon { name: "chevron_right"; size: 24; color: Theme.onSurfaceVariant } }
                Layout.fillWidth: true
                onClicked: Router.push("/settings/advanced")
            }
        }
    }

    function confirmRemoval(row, entry) {
        _pendingRemoval = row
        if (entry.isLocalLibrary) {
            deleteLibraryDialog.message = "Frees " + entry.sizeText + ", and permanently deletes every PDF and setlist you added yourself. These are not synced anywhere, so they cannot be recovered."
            deleteLibraryDialog.open()
        } else {
            removeEnsembleDialog.title = "Remove " + entry.label + "?"
            removeEnsembleDialog.message = "Frees " + entry.sizeText + ". This ensemble's charts and setlists download again on the next sync, so you need a connection before your next rehearsal."
            removeEnsembleDialog.open()
        }
    }

    TypedConfirmDialog {
        id: deleteLibraryDialog
        objectName: "deleteLibraryDialog"
        viewModel: vm
        title: "Delete your personal library?"
        word: "DELETE"
        hint: "Type DELETE to proceed"
        confirmText: "Delete library"
        onConfirmed: vm.startRemoval(page._pendingRemoval)
    }

    Dialog {
        id: removeEnsembleDialog
        objectName: "removeEnsembleDialog"
        property string message
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 440, 440)
        modal: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        Material.background: Theme.surfaceContainerHigh
        // The Material 3 scrim: black at 32 %, in light and dark alike (the style's
        // own dims a dark page to light grey).
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.32) }
        contentItem: Label {
            text: removeEnsembleDialog.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.onSurfaceVariant
            font.pixelSize: 14
        }
        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            KitButton {
                objectName: "removeEnsembleCancel"
                text: "Cancel"
                variant: "text"
                Layout.bottomMargin: 16
                onClicked: removeEnsembleDialog.close()
            }
            KitButton {
                objectName: "removeEnsembleConfirm"
                text: "Remove"
                Layout.rightMargin: 24
                Layout.bottomMargin: 16
                onClicked: {
                    removeEnsembleDialog.close()
                    vm.startRemoval(page._pendingRemoval)
                }
            }
        }
    }
}
