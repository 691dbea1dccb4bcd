import QtQuick
import QtQuick.Layouts
import Nabri

// Input row (with a line under it while saving fails), count and filters,
// then the task list, in a column at most 800 wide (padding included),
// centred in the window.
Item {
    id: screen

    required property Controller controller

    // Reading order for Tab: the notices come after the filters, the
    // reminders after the undo notice.
    TabOrder {
        id: tabOrder
        parts: [inputRow, controls, undoButton, reminderNotices, viewButton, syncStatus, retryButton, taskList]
    }

    Item {
        id: column
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 30
        anchors.bottomMargin: 30
        width: Math.max(0, Math.min(parent.width, 800) - 60)

        ColumnLayout {
            id: header
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 20

            InputRow {
                id: inputRow
                Layout.fillWidth: true
                controller: screen.controller
                onTabbedPast: forward => tabOrder.pass(inputRow, forward)
            }

            // Shown only while saves fail and are being retried; takes no room otherwise.
            Text {
                objectName: "saveProblem"
                Layout.fillWidth: true
                visible: text.length > 0
                text: screen.controller.saveProblem
                color: Theme.dangerText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                // Announced when it appears.
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
                Accessible.ignored: !visible
            }

            // After a delete, until ten seconds after the last one or another
            // change of the list: what went, and the button that brings it back.
            RowLayout {
                id: undoNotice
                objectName: "undoNotice"
                // As wide as its texts, at most the column, centred.
                Layout.fillWidth: false
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: header.width
                visible: screen.controller.canUndo
                spacing: 2
                Accessible.role: Accessible.AlertMessage
                Accessible.name: "已删除「" + screen.controller.undoDescription + "」"
                Accessible.ignored: !visible

                // The button goes with the notice; the keyboard must not go with it.
                onVisibleChanged: if (!visible && undoButton.activeFocus) screen.controller.focusNewTask()

                Text {
                    text: "已删除「"
                    color: Theme.text
                    font.pixelSize: 16
                    Accessible.ignored: true
                }
                Text {
                    objectName: "undoDescription"
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    text: screen.controller.undoDescription
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.text
                    font.pixelSize: 16
                    Accessible.ignored: true
                }
                Text {
                    text: "」"
                    color: Theme.text
                    font.pixelSize: 16
                    Accessible.ignored: true
                }
                StyledButton {
                    id: undoButton
                    objectName: "undoButton"
                    kind: StyledButton.Primary
                    label: "撤销"
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 4
                    bottomPadding: 4
                    Layout.leftMargin: 8
                    focusPolicy: Qt.StrongFocus
                    Keys.onTabPressed: tabOrder.pass(undoButton, true)
                    Keys.onBacktabPressed: tabOrder.pass(undoButton, false)
                    onClicked: screen.controller.undoDelete()
                }
            }

            // The reminders that fired and are still open, one line each
            // (the text, then 完成, 稍后提醒 and 关闭), in the order they fired.
            ColumnLayout {
                id: reminderNotices
                objectName: "reminderNotices"
                Layout.fillWidth: false
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: header.width
                visible: noticeRepeater.count > 0
                spacing: 6

                // The buttons of every notice, in Tab order.
                function buttons() {
                    const out = []
                    for (let i = 0; i < noticeRepeater.count; ++i) {
                        const notice = noticeRepeater.itemAt(i) as ReminderNotice
                        if (notice)
                            out.push(notice.doneButton, notice.snoozeButton, notice.closeButton)
                    }
                    return out
                }

                function focusEnd(last, reason) {
                    const all = buttons()
                    if (!visible || all.length === 0)
                        return false
                    all[last ? all.length - 1 : 0].forceActiveFocus(reason)
                    return true
                }

                function tab(from, forward) {
                    const all = buttons()
                    const next = all.indexOf(from) + (forward ? 1 : -1)
                    if (next >= 0 && next < all.length)
                        all[next].forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                    else
                        tabOrder.pass(reminderNotices, forward)
                }

                function answer(kind, task) {
                    if (kind === "done")
                        screen.controller.reminderDone(task)
                    else if (kind === "snooze")
                        screen.controller.snoozeReminder(task)
                    else
                        screen.controller.dismissReminder(task)
                }

                // A notice goes with its answer, and the list is made anew when
                // it changes: the keyboard on a button that went goes on to
                // the notice now in that place, else to the new-task input.
                property int keyboardAt: -1

                function refocus() {
                    const at = keyboardAt
                    keyboardAt = -1
                    if (at < 0)
                        return
                    if (noticeRepeater.count > 0) {
                        const notice = noticeRepeater.itemAt(Math.min(at, noticeRepeater.count - 1)) as ReminderNotice
                        notice.doneButton.forceActiveFocus(Qt.TabFocusReason)
                    } else {
                        screen.controller.focusNewTask()
                    }
                }

                Repeater {
                    id: noticeRepeater
                    model: screen.controller.reminderNotices
                    onItemRemoved: (at, item) => {
                        if ((item as ReminderNotice).keyboard) {
                            reminderNotices.keyboardAt = at
                            Qt.callLater(reminderNotices.refocus)
                        }
                    }

                    // qmllint disable unqualified
                    // (Qt 6.4's qmllint does not see the enclosing file's ids from a delegate.)
                    delegate: ReminderNotice {
                        required property var modelData
                        Layout.maximumWidth: header.width
                        text: modelData.text
                        // Later: the answer makes the list anew, this notice with it.
                        onAnswered: kind => Qt.callLater(reminderNotices.answer, kind, modelData.task)
                        onTabbed: (from, forward) => reminderNotices.tab(from, forward)
                    }
                    // qmllint enable unqualified
                }
            }

            // After a save found the file changed by another program: that
            // version was kept, and 查看 shows it among the copies.
            RowLayout {
                id: outsideNotice
                objectName: "outsideNotice"
                Layout.fillWidth: false
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: header.width
                visible: screen.controller.outsideKept
                spacing: 10
                Accessible.role: Accessible.AlertMessage
                Accessible.name: outsideText.text
                Accessible.ignored: !visible

                onVisibleChanged: if (!visible && viewButton.activeFocus) screen.controller.focusNewTask()

                Text {
                    id: outsideText
                    objectName: "outsideText"
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    text: "数据文件曾被其他程序修改，那个版本已另存"
                    wrapMode: Text.Wrap
                    color: Theme.dangerText
                    font.pixelSize: 16
                    Accessible.ignored: true
                }
                StyledButton {
                    id: viewButton
                    objectName: "viewOutsideButton"
                    kind: StyledButton.Primary
                    label: "查看"
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 4
                    bottomPadding: 4
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: "查看另存的版本"
                    Keys.onTabPressed: tabOrder.pass(viewButton, true)
                    Keys.onBacktabPressed: tabOrder.pass(viewButton, false)
                    onClicked: screen.controller.openThemeDialog()
                }
            }

            // Where syncing stands, in one line, for a list that syncs; 重试
            // after a failure. Tab stops at the line so it can be read.
            RowLayout {
                id: syncLine
                objectName: "syncLine"
                Layout.fillWidth: false
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: header.width
                visible: screen.controller.syncStatus !== ""
                spacing: 10

                onVisibleChanged: if (!visible && (syncStatus.activeFocus || retryButton.activeFocus)) screen.controller.focusNewTask()

                Text {
                    id: syncStatus
                    objectName: "syncStatus"
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    text: screen.controller.syncStatus
                    wrapMode: Text.Wrap
                    color: screen.controller.syncFailed ? Theme.dangerText : Theme.muted
                    font.pixelSize: 14
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.focusable: true
                    Accessible.ignored: !visible
                    Keys.onTabPressed: tabOrder.pass(syncStatus, true)
                    Keys.onBacktabPressed: tabOrder.pass(syncStatus, false)

                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: -3
                        radius: 6
                        color: "transparent"
                        border.width: 2
                        border.color: Theme.focusRing
                        visible: syncStatus.activeFocus
                    }
                }
                StyledButton {
                    id: retryButton
                    objectName: "syncRetryButton"
                    // Beside the first line of the text. (Centred, it kept the
                    // place of a passing layout in which the text, squeezed
                    // into the line's old width, wrapped a character a line.)
                    Layout.alignment: Qt.AlignTop
                    kind: StyledButton.Primary
                    label: "重试"
                    visible: screen.controller.syncFailed
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 2
                    bottomPadding: 2
                    font.pixelSize: 14
                    focusPolicy: Qt.StrongFocus
                    Keys.onTabPressed: tabOrder.pass(retryButton, true)
                    Keys.onBacktabPressed: tabOrder.pass(retryButton, false)
                    // Gone once the sync starts again: the keyboard stays on the line.
                    onVisibleChanged: if (!visible && activeFocus && syncLine.visible) syncStatus.forceActiveFocus(Qt.TabFocusReason)
                    onClicked: screen.controller.syncNow()
                }
            }

            ControlsRow {
                id: controls
                Layout.fillWidth: true
                controller: screen.controller
                onTabbedPast: forward => tabOrder.pass(controls, forward)
            }
        }

        // Grows with its rows up to the height left, then scrolls.
        TaskList {
            id: taskList
            anchors.top: header.bottom
            anchors.topMargin: 20
            anchors.left: parent.left
            anchors.right: parent.right
            height: Math.max(0, Math.min(wantedHeight, column.height - header.height - 20))
            controller: screen.controller
            onTabbedPast: forward => tabOrder.pass(taskList, forward)
        }
    }
}
