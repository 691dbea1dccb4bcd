import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Nabri

ColumnLayout {
    id: panel

    required property Controller controller
    // The copy whose restore button asked the question.
    property int askedRow: -1

    function takeFocus() {
        picker.takeFocus()
    }

    Layout.alignment: Qt.AlignHCenter | Qt.AlignTop
    Layout.fillWidth: true
    Layout.fillHeight: true
    Layout.margins: 20
    spacing: 15

    // Escape leaves the dialog as 确定 does (an open theme menu takes it first).
    Keys.onEscapePressed: panel.controller.closeThemeDialog()

    RowLayout {
        objectName: "themeSettingsRow"
        Layout.fillWidth: true
        spacing: 20

        SpokenText {
            objectName: "themeLabel"
            text: "主题设置"
            font.pixelSize: 16
            color: Theme.text
        }

        ThemePicker {
            id: picker
            objectName: "themePicker"
            controller: panel.controller
        }

        // The row spans the panel; its two children stand at the start.
        Item {
            Layout.fillWidth: true
        }
    }

    SyncPanel {
        objectName: "syncSection"
        controller: panel.controller
    }

    // How the window closes, and whether the program starts with the computer.
    // Each box shows the state and asks the controller; the state answers.
    CheckOption {
        objectName: "closeToTrayOption"
        label: "关闭窗口后在托盘中继续运行"
        checked: panel.controller.closeToTray
        onToggled: {
            panel.controller.chooseCloseToTray(checked)
            checked = Qt.binding(() => panel.controller.closeToTray)
        }
    }

    CheckOption {
        objectName: "startWithComputerOption"
        label: "开机时启动"
        checked: panel.controller.startWithComputer
        onToggled: {
            panel.controller.chooseStartWithComputer(checked)
            checked = Qt.binding(() => panel.controller.startWithComputer)
        }
    }

    // The copies kept beside the list, newest first, each restorable unless
    // it cannot be read; a restore is asked about once, in place.
    SpokenText {
        objectName: "backupHeading"
        text: "备份"
        font.pixelSize: 16
        font.bold: true
        color: Theme.text
        Accessible.role: Accessible.Heading
    }

    SpokenText {
        objectName: "backupHint"
        Layout.fillWidth: true
        text: !panel.controller.backupsListed ? "正在读取备份…"
              : panel.controller.backups.length === 0 ? "还没有备份。每天第一次保存时，会先把之前的列表另存一份。"
              : "每天第一次保存前自动备份，保留最近 14 天。"
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: Theme.muted
    }

    Flickable {
        id: backupView
        objectName: "backupList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: Math.min(contentHeight, 120)
        Layout.preferredHeight: contentHeight
        contentHeight: backupColumn.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        visible: panel.controller.backups.length > 0

        // A row reached by Tab scrolls into view.
        function show(item) {
            const at = item.mapToItem(backupColumn, 0, 0).y
            if (at < contentY)
                contentY = at
            else if (at + item.height > contentY + height)
                contentY = at + item.height - height
        }

        Column {
            id: backupColumn
            width: backupView.width - (backupScroll.visible ? backupScroll.width + 4 : 0)
            spacing: 6

            Repeater {
                id: backupRows
                model: panel.controller.backups

                // qmllint disable unqualified
                // (Qt 6.4's qmllint does not see the enclosing file's ids from a delegate.)
                delegate: RowLayout {
                    id: backupRow
                    required property var modelData
                    required property int index
                    readonly property alias restoreButton: restoreButton
                    width: backupColumn.width
                    spacing: 10

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        SpokenText {
                            objectName: "backupTitle"
                            Layout.fillWidth: true
                            text: backupRow.modelData.title
                            wrapMode: Text.Wrap
                            font.pixelSize: 15
                            color: Theme.text
                        }
                        SpokenText {
                            objectName: "backupContents"
                            Layout.fillWidth: true
                            text: backupRow.modelData.contents
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: backupRow.modelData.restorable ? Theme.muted : Theme.dangerText
                        }
                    }

                    StyledButton {
                        id: restoreButton
                        objectName: "restoreButton"
                        kind: StyledButton.Primary
                        label: "恢复"
                        visible: backupRow.modelData.restorable
                        enabled: panel.controller.restoreQuestion === "" && !panel.controller.restoring
                        focusPolicy: Qt.StrongFocus
                        topPadding: 4
                        bottomPadding: 4
                        Accessible.name: "恢复" + backupRow.modelData.title + "的备份"
                        onActiveFocusChanged: if (activeFocus) backupView.show(backupRow)
                        onClicked: {
                            panel.askedRow = backupRow.index
                            panel.controller.restoreBackup(backupRow.index)
                        }
                    }
                }
                // qmllint enable unqualified
            }
        }

        Basic.ScrollBar.vertical: Basic.ScrollBar {
            id: backupScroll
            policy: backupView.contentHeight > backupView.height ? Basic.ScrollBar.AlwaysOn : Basic.ScrollBar.AlwaysOff
            contentItem: Rectangle {
                implicitWidth: 6
                radius: 3
                color: backupScroll.pressed ? Theme.text : Theme.strong
            }
            background: Rectangle {
                implicitWidth: 6
                radius: 3
                color: Theme.weak
            }
        }
    }

    // The one question before a restore; Escape takes it back.
    Rectangle {
        id: question
        objectName: "restoreQuestion"
        Layout.fillWidth: true
        implicitHeight: questionColumn.implicitHeight + 24
        visible: panel.controller.restoreQuestion !== ""
        color: "transparent"
        border.color: Theme.danger
        border.width: 1
        radius: 4
        Accessible.role: Accessible.AlertMessage
        Accessible.name: panel.controller.restoreQuestion
        Accessible.ignored: !visible

        Keys.onEscapePressed: panel.controller.cancelRestore()

        onVisibleChanged: {
            if (visible) {
                cancelButton.forceActiveFocus(Qt.TabFocusReason)
            } else if (panel.visible) {
                // The keyboard goes back to the button that asked (or to 确定,
                // when the list was read afresh), not with the question.
                const row = backupRows.itemAt(panel.askedRow)
                if (row !== null && row.restoreButton.visible)
                    row.restoreButton.forceActiveFocus(Qt.TabFocusReason)
                else
                    okButton.forceActiveFocus(Qt.TabFocusReason)
            }
        }

        ColumnLayout {
            id: questionColumn
            anchors.fill: parent
            anchors.margins: 12
            spacing: 10

            Text {
                objectName: "restoreQuestionText"
                Layout.fillWidth: true
                text: panel.controller.restoreQuestion
                wrapMode: Text.Wrap
                font.pixelSize: 15
                color: Theme.text
                Accessible.ignored: true
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 10
                StyledButton {
                    id: cancelButton
                    objectName: "cancelRestoreButton"
                    label: "取消"
                    focusPolicy: Qt.StrongFocus
                    topPadding: 4
                    bottomPadding: 4
                    onClicked: panel.controller.cancelRestore()
                }
                StyledButton {
                    objectName: "confirmRestoreButton"
                    kind: StyledButton.Danger
                    label: "恢复"
                    enabled: !panel.controller.restoring
                    focusPolicy: Qt.StrongFocus
                    topPadding: 4
                    bottomPadding: 4
                    onClicked: panel.controller.confirmRestore()
                }
            }
        }
    }

    Text {
        objectName: "restoreProblem"
        Layout.fillWidth: true
        visible: text.length > 0
        text: panel.controller.restoreProblem
        wrapMode: Text.Wrap
        color: Theme.dangerText
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
        Accessible.ignored: !visible
    }

    StyledButton {
        id: okButton
        objectName: "themeOkButton"
        Layout.alignment: Qt.AlignHCenter
        kind: StyledButton.Primary
        label: "确定"
        focusPolicy: Qt.StrongFocus
        topPadding: 5
        bottomPadding: 5
        leftPadding: 10
        rightPadding: 10
        onClicked: panel.controller.closeThemeDialog()
    }

    // Keeps the button under a short list rather than at the window's foot.
    Item {
        Layout.fillHeight: !backupView.visible
    }
}
