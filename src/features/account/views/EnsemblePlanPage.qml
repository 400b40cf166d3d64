// The "/ensembles/:id/plan" page: the ensemble's plan, what it uses of its
// storage, members and guests, and the plans the server offers. It only
// shows: switching plans is not offered, and "Switch" says so.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tambrel

AppScaffold {
    id: page
    objectName: "ensemblePlanPage"
    // Reached from the drawer it has the drawer; pushed over another page, a way back.
    isSubPage: StackView.index > 0
    property string ensembleId
    readonly property alias viewModel: vm

    title: "Plan & usage"

    EnsemblePlanViewModel {
        id: vm
        objectName: "planViewModel"
        ensembleId: page.ensembleId
        Component.onCompleted: start()
    }

    BusyIndicator {
        objectName: "planLoading"
        anchors.centerIn: parent
        visible: vm.state === ScreenKind.Loading
        running: visible
    }

    ErrorState {
        objectName: "planError"
        anchors.fill: parent
        visible: vm.state === ScreenKind.Error
        title: "Couldn't load the plan"
        errorMessage: vm.errorMessage
        errorKind: vm.errorKind
        onRetry: vm.start()
    }

    Flickable {
        id: flick
        objectName: "planContent"
        anchors.fill: parent
        visible: vm.state === ScreenKind.Content
        clip: true
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: Math.min(flick.width - 32, 840)
            spacing: 0

            Label {
                objectName: "planCurrent"
                text: "Current plan: " + vm.currentPlanName
                textFormat: Text.PlainText
                font.pixelSize: 22
                color: Theme.onSurface
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.bottomMargin: 16
            }
            Label {
                text: "Usage"
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.Medium
                color: Theme.onSurface
            }
            Repeater {
                model: vm.usageRows
                delegate: ColumnLayout {
                    required property var modelData
                    objectName: "usageRow:" + modelData.label
                    spacing: 4
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    Layout.bottomMargin: 8
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            text: modelData.label
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            color: Theme.onSurface
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "usageFigures"
                            text: modelData.figures
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            color: Theme.onSurfaceVariant
                        }
                    }
                    ProgressBar {
                        objectName: "usageBar"
                        Layout.fillWidth: true
                        from: 0
                        to: 1
                        indeterminate: modelData.progress < 0
                        value: modelData.progress < 0 ? 0 : modelData.progress
                        Material.accent: Theme.primary
                    }
                }
            }
            Label {
                text: "Plans"
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.Medium
                color: Theme.onSurface
                Layout.topMargin: 24
                Layout.bottomMargin: 8
            }
            Repeater {
                model: vm.tiers
                delegate: Rectangle {
                    required property var modelData
                    objectName: "tierCard:" + modelData.key
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                    implicitHeight: cardRow.implicitHeight + 32
                    radius: 12
                    color: Theme.surfaceContainerLow
                    border.width: modelData.current ? 2 : 1
                    border.color: modelData.current ? Theme.primary : Theme.outlineVariant
                    RowLayout {
                        id: cardRow
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 16
                        ColumnLayout {
                            spacing: 4
                            Layout.fillWidth: true
                            Label {
                                text: modelData.name
                                textFormat: Text.PlainText
                                font.pixelSize: 16
                                font.weight: Font.Medium
                                color: Theme.onSurface
                            }
                            Label {
                                objectName: "tierLimits"
                                text: modelData.limits
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                color: Theme.onSurfaceVariant
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                        }
                        Label {
                            objectName: "tierCurrent"
                            visible: modelData.current
                            text: "Current"
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: Theme.primary
                        }
                        KitButton {
                            objectName: "tierSwitch"
                            visible: !modelData.current
                            text: "Switch"
                            onClicked: switchDialog.open()
                        }
                    }
                }
            }
            Label {
                text: "Switching plans isn't available yet - the plans are listed so you can see what each one allows."
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.topMargin: 8
            }
        }
    }

    AnswerDialog {
        id: switchDialog
        objectName: "switchPlanDialog"
        title: "Switching plans"
        cancelLabel: ""
        confirmLabel: "OK"
        onAboutToShow: _settled = false
        contentItem: Label {
            text: "Switching plans isn't supported yet. Your ensemble stays on its current plan."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.onSurfaceVariant
            font.pixelSize: 14
        }
    }
}
