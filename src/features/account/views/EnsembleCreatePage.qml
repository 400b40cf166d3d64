// The ensemble creation wizard ("/ensembles/create"): basic information, a
// template, the parts. It sends nothing to the server: "Create" pops the page
// with the draft, which the account hub then creates; any other way out pops
// it with nothing.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

Page {
    id: page
    objectName: "ensembleCreatePage"
    property bool creating: false
    readonly property alias viewModel: vm

    EnsembleCreateViewModel {
        id: vm
        objectName: "ensembleCreateViewModel"
    }

    function _primary() {
        if (vm.step < 2) {
            vm.nextStep()
            return
        }
        creating = true
        vm.makeDraft().then(function(draft) {
            creating = false
            if (draft !== undefined && draft !== null && !Router.pop(draft))
                Router.back()
        })
    }

    background: Rectangle { color: Theme.surface }

    header: ToolBar {
        objectName: "createAppBar"
        height: 64
        Material.elevation: 0
        background: Rectangle { color: Theme.surface }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            spacing: 4
            KitIconButton {
                // The close button is the page's way back, as on every other page.
                objectName: vm.step === 0 ? "appBarBack" : "createBack"
                iconName: vm.step === 0 ? "close" : "arrow_back"
                iconColor: Theme.onSurface
                tooltip: vm.step === 0 ? "Close" : "Back"
                onClicked: vm.step === 0 ? Router.back() : vm.prevStep()
            }
            Label {
                text: "Create Ensemble"
                font.pixelSize: 22
                color: Theme.onSurface
                Layout.fillWidth: true
                Layout.leftMargin: 4
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ProgressBar {
            id: progress
            objectName: "createProgress"
            Layout.fillWidth: true
            from: 0
            to: 1
            value: (vm.step + 1) / 3
            Behavior on value { NumberAnimation { duration: Theme.animations ? 200 : 0 } }
            background: Rectangle {
                implicitHeight: 4
                color: Theme.surfaceContainerHighest
            }
            contentItem: Item {
                implicitHeight: 4
                Rectangle {
                    width: progress.visualPosition * parent.width
                    height: parent.height
                    color: Theme.primary
                }
            }
        }

        // The three steps cross-fade into each other.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            Repeater {
                model: [infoStep, templateStep, partsStep]
                delegate: Loader {
                    id: stepLoader
                    required property int index
                    required property var modelData
                    anchors.fill: parent
                    readonly property bool current: vm.step === index
                    opacity: current ? 1 : 0
                    visible: opacity > 0
                    active: current || opacity > 0
                    enabled: current
                    sourceComponent: modelData
                    Behavior on opacity { NumberAnimation { duration: Theme.animations ? 300 : 0 } }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.outlineVariant
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 16
            KitButton {
                objectName: "createBackButton"
                visible: vm.step > 0
                text: "Back"
                variant: "outlined"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                onClicked: vm.prevStep()
            }
            KitButton {
                objectName: "createNext"
                text: vm.step < 2 ? "Next" : "Create"
                busy: page.creating
                enabled: vm.canGoNext && !page.creating
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                onClicked: page._primary()
            }
        }
    }

    // --- step 0: basic information ------------------------------------------
    Component {
        id: infoStep
        Flickable {
            contentHeight: infoColumn.implicitHeight + 48
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            ColumnLayout {
                id: infoColumn
                width: Math.min(parent.width - 48, 640)
                x: (parent.width - width) / 2
                y: 24
                spacing: 0

                Label {
                    text: "Basic Information"
                    font.pixelSize: 24
                    color: Theme.onSurface
                }
                Label {
                    text: "Tell us a bit about your ensemble."
                    font.pixelSize: 14
                    color: Theme.onSurfaceVariant
                    Layout.topMargin: 8
                }
                Item {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 32
                    implicitWidth: 100
                    implicitHeight: 100
                    AvatarCircle {
                        objectName: "createAvatar"
                        anchors.fill: parent
                        circleRadius: 50
                        iconName: "groups"
                        iconSize: 50
                        color: Theme.primaryContainer
                        source: ScreenKit.pictureSource(vm.avatarPath)
                    }
                    RoundButton {
                        objectName: "createPickPicture"
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.rightMargin: -4
                        anchors.bottomMargin: -4
                        width: 36
                        height: 36
                        padding: 0
                        Accessible.name: "Choose a picture"
                        background: Rectangle {
                            radius: 18
                            color: Theme.primary
                            border.width: 2
                            border.color: Theme.surface
                        }
                        contentItem: Icon {
                            name: "photo_camera"
                            size: 18
                            color: Theme.onPrimary
                        }
                        onClicked: FilePicker.pickImagePath("Choose the ensemble's picture").then(path => {
                            if (path !== "")
                                vm.avatarPath = path
                        })
                    }
                }
                HubTextField {
                    objectName: "createName"
                    field.objectName: "createNameField"
                    Layout.fillWidth: true
                    Layout.topMargin: 32
                    label: "Ensemble Name*"
                    hint: "e.g., The Jazz Masters"
                    iconName: "badge"
                    Component.onCompleted: {
                        text = vm.name
                        field.cursorPosition = text.length
                    }
                    onEdited: t => vm.name = t
                    // Enter goes on to the next step, as "Next" does.
                    onSubmitted: if (vm.canGoNext && !page.creating) page._primary()
                }
                HubTextField {
                    objectName: "createEmail"
                    field.objectName: "createEmailField"
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    label: "Contact Email"
                    hint: "contact@example.com"
                    iconName: "email"
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                    Component.onCompleted: {
                        text = vm.email
                        field.cursorPosition = text.length
                    }
                    onEdited: t => vm.email = t
                }
            }
        }
    }

    // --- step 1: template ----------------------------------------------------
    Component {
        id: templateStep
        ColumnLayout {
            spacing: 0
            readonly property real sideMargin: Math.max(24, (width - 640) / 2)

            Label {
                text: "Choose a Template"
                font.pixelSize: 24
                color: Theme.onSurface
                Layout.leftMargin: parent.sideMargin
                Layout.rightMargin: parent.sideMargin
                Layout.topMargin: 24
            }
            Label {
                text: "Start with a predefined set of parts."
                font.pixelSize: 14
                color: Theme.onSurfaceVariant
                Layout.leftMargin: parent.sideMargin
                Layout.rightMargin: parent.sideMargin
                Layout.topMargin: 8
            }
            SearchField {
                id: search
                objectName: "templateSearch"
                Layout.fillWidth: true
                Layout.leftMargin: parent.sideMargin
                Layout.rightMargin: parent.sideMargin
                Layout.topMargin: 16
                hint: "Search templates"
                dense: true
                autofocus: false
                Component.onCompleted: text = vm.templateQuery
                onChanged: t => vm.templateQuery = t
            }
            ListView {
                id: templates
                objectName: "templateList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.topMargin: 16
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                readonly property real sideMargin: parent.sideMargin
                // A header that grows after the list has been laid out grows
                // above its top, out of sight: its height follows the search
                // itself (never whether the step is shown yet), and a new
                // search shows the list from its top.
                Connections {
                    target: vm
                    function onTemplateQueryChanged() { templates.positionViewAtBeginning() }
                }
                header: ItemDelegate {
                    objectName: "templateCustom"
                    visible: height > 0
                    width: ListView.view.width
                    height: vm.templateQuery.length === 0 ? 72 : 0
                    leftPadding: templates.sideMargin
                    rightPadding: templates.sideMargin
                    hoverEnabled: true
                    contentItem: RowLayout {
                        spacing: 16
                        Rectangle {
                            implicitWidth: 40
                            implicitHeight: 40
                            radius: 20
                            color: Theme.primaryContainer
                            Icon {
                                anchors.centerIn: parent
                                name: "edit"
                                size: 20
                                color: Theme.onPrimaryContainer
                            }
                        }
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            // Labels that fill the column, else the column cannot grow and
                            // the row spreads it away from the icon.
                            Label { text: "Custom / Empty"; font.pixelSize: 16; color: Theme.onSurface; Layout.fillWidth: true }
                            Label { text: "Start from scratch"; font.pixelSize: 14; color: Theme.onSurfaceVariant; Layout.fillWidth: true }
                        }
                    }
                    onClicked: vm.nextStep()
                }
                model: vm.filteredTemplates
                delegate: ItemDelegate {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "template:" + modelData.name
                    width: ListView.view.width
                    height: 72
                    leftPadding: templates.sideMargin
                    rightPadding: templates.sideMargin
                    hoverEnabled: true
                    contentItem: RowLayout {
                        spacing: 16
                        Rectangle {
                            implicitWidth: 40
                            implicitHeight: 40
                            radius: 20
                            color: Theme.secondaryContainer
                            Label {
                                anchors.centerIn: parent
                                text: row.modelData.name.charAt(0)
                                font.pixelSize: 16
                                font.weight: Font.Medium
                                color: Theme.onSecondaryContainer
                            }
                        }
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Label {
                                text: row.modelData.name
                                textFormat: Text.PlainText
                                font.pixelSize: 16
                                color: Theme.onSurface
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Label {
                                text: row.modelData.partNames.join(", ")
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                color: Theme.onSurfaceVariant
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                Layout.fillWidth: true
                            }
                        }
                        Icon { name: "chevron_right"; color: Theme.onSurfaceVariant }
                    }
                    onClicked: vm.applyTemplate(row.modelData)
                }
            }
        }
    }

    // --- step 2: parts -----------------------------------------------------------
    Component {
        id: partsStep
        ColumnLayout {
            id: partsColumn
            spacing: 0
            readonly property real sideMargin: Math.max(24, (width - 640) / 2)

            Label {
                text: "Ensemble Parts"
                font.pixelSize: 24
                color: Theme.onSurface
                Layout.leftMargin: partsColumn.sideMargin
                Layout.rightMargin: partsColumn.sideMargin
                Layout.topMargin: 24
            }
            Label {
                text: "Manage the instruments or sections in your ensemble."
                font.pixelSize: 14
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.leftMargin: partsColumn.sideMargin
                Layout.rightMargin: partsColumn.sideMargin
                Layout.topMargin: 8
            }
            ReorderList {
                id: parts
                objectName: "partList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.topMargin: 16
                Layout.leftMargin: partsColumn.sideMargin
                Layout.rightMargin: partsColumn.sideMargin
                clip: true
                spacing: 8
                // Rows by the part's id: an add, a rename or a move changes
                // only its own rows, and the list keeps its place.
                model: vm.partRows
                onMoveRequested: (from, to) => vm.movePart(from, to)

                delegate: ReorderRow {
                    id: partRow
                    required property int index
                    required property string partId
                    required property string name
                    rowIndex: index
                    objectName: "part:" + index
                    implicitHeight: 56
                    radius: 12
                    color: dragged ? Theme.surfaceContainerHighest : Theme.surfaceContainerLow
                    border.width: 1
                    border.color: dragged ? Theme.primary : Theme.outlineVariant
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 4
                        anchors.rightMargin: 4
                        spacing: 8
                        ReorderHandle {
                            objectName: "partHandle:" + partRow.index
                            index: partRow.index
                        }
                        Label {
                            objectName: "partName"
                            text: partRow.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 15
                            color: Theme.onSurface
                            Layout.fillWidth: true
                        }
                        KitIconButton {
                            objectName: "renamePart:" + partRow.index
                            iconName: "edit"
                            tooltip: "Rename part"
                            onClicked: page._partNameDialog("Rename part", "Save", partRow.name,
                                                            name => vm.updatePart(partRow.partId, name),
                                                            name => vm.partNameProblem(name, partRow.partId))
                        }
                        KitIconButton {
                            objectName: "removePart:" + partRow.index
                            iconName: "delete_outline"
                            tooltip: "Remove part"
                            onClicked: vm.removePart(partRow.partId)
                        }
                    }
                }
            }
            KitButton {
                objectName: "addPart"
                Layout.alignment: Qt.AlignHCenter
                Layout.margins: 16
                text: "Add Part"
                iconName: "add"
                // The new part, last in the list, is scrolled into view.
                onClicked: page._partNameDialog("Add Part", "Add", "", name => {
                                                    if (vm.addPart(name))
                                                        parts.positionViewAtIndex(parts.count - 1, ListView.Contain)
                                                }, name => vm.partNameProblem(name, ""))
            }
        }
    }

    function _partNameDialog(title, action, initial, submit, problem) {
        partNameDialog.createObject(page, { title: title, actionLabel: action, initialText: initial,
                                            submit: submit, problem: problem }).open()
    }
    Component { id: partNameDialog; PartNameDialog {} }
}
