import QtQuick
import QtQuick.Layouts
import Nabri

// One task: the idle form (label, edit button, check box) or the editing form
// (number, editor, move buttons, delete, confirm, and under the editor the
// buttons that open the schedule editor and the reminder's time choice).
// `taskIndex` is the task's place in the whole list, whatever the filter
// shows. `schedule` is the summary of a schedule other than daily and
// `reminder` the reminder's time, shown muted under the label;
// `checkDescription` tells a screen reader both. `number`,
// `scheduleButtonLabel`, `reminderButtonLabel` and `reminderMinutes` are what
// the editing form reads. `index` is the row's place in the list as shown.
Item {
    id: row

    required property Controller controller
    required property int index
    required property int taskIndex
    required property string description
    required property bool completed
    required property bool editing
    required property string label
    required property string schedule
    required property string number
    required property string scheduleButtonLabel
    required property string reminder
    required property string reminderButtonLabel
    required property int reminderMinutes
    required property string checkDescription

    implicitHeight: editing ? editingForm.implicitHeight : idleForm.implicitHeight

    // What a screen reader calls the task: "第 3 项：买牛奶".
    readonly property string spokenName: "第 " + (taskIndex + 1) + " 项：" + description

    // Tab past the row's last control, or Shift+Tab before its first.
    signal tabbedPast(bool forward)

    // The editing form's first and last controls while it exists.
    property Item editorField: null
    property Item reminderControl: null

    // Tab order in the row: pencil, check box; while editing: the editor,
    // ↑, ↓, delete, 确认, the schedule button, then the reminder button.
    function focusEnd(last, reason) {
        let target = last ? completedBox as Item : editButton as Item
        if (editing && editorField && reminderControl)
            target = last ? reminderControl : editorField
        target.forceActiveFocus(reason)
    }

    RowLayout {
        id: idleForm
        objectName: "idleRow"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: !row.editing
        spacing: 4

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                objectName: "taskLabel"
                Layout.fillWidth: true
                text: row.label
                textFormat: Text.PlainText
                font.pixelSize: 17
                color: Theme.text
                wrapMode: Text.Wrap
            }

            // The schedule and the reminder's time side by side, each on a
            // line of its own where the row is too narrow for both.
            Flow {
                id: summaries
                Layout.fillWidth: true
                visible: row.schedule.length > 0 || row.reminder.length > 0
                spacing: 10

                Text {
                    objectName: "taskSchedule"
                    width: Math.min(implicitWidth, summaries.width)
                    visible: row.schedule.length > 0
                    text: row.schedule
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: Theme.muted
                    wrapMode: Text.Wrap
                }

                Text {
                    objectName: "taskReminder"
                    width: Math.min(implicitWidth, summaries.width)
                    visible: row.reminder.length > 0
                    text: row.reminder
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: Theme.muted
                    wrapMode: Text.Wrap
                }
            }
        }

        StyledButton {
            id: editButton
            objectName: "editButton"
            kind: StyledButton.Text
            codePoint: 0x270E
            iconSize: 22
            focusPolicy: Qt.TabFocus
            Accessible.name: "编辑第 " + (row.taskIndex + 1) + " 项"
            Keys.onBacktabPressed: row.tabbedPast(false)
            onClicked: row.controller.edit(row.taskIndex)
        }

        TaskCheckBox {
            id: completedBox
            objectName: "completedBox"
            // The box keeps its own spacing (its label is empty) beside the row's.
            Layout.leftMargin: spacing
            checked: row.completed
            Accessible.name: row.spokenName
            Accessible.description: row.checkDescription
            Keys.onTabPressed: row.tabbedPast(true)
            // Send the state the box would switch to; the model decides.
            onToggled: {
                const wanted = checked
                checked = Qt.binding(() => row.completed)
                row.controller.toggleCompletion(row.taskIndex, wanted)
            }
        }
    }

    Loader {
        id: editingForm
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        active: row.editing
        visible: active
        // qmllint disable unqualified
        // (Qt 6.4's qmllint does not see the enclosing file's ids across a component boundary.)
        // The editor keeps room for about ten characters: where the buttons
        // beside it would leave less (a narrow window), they go to a line of
        // their own under it. The items keep their order, and so the Tab order.
        sourceComponent: GridLayout {
            id: form
            readonly property real editorMinimum: 10 * editor.font.pixelSize + editor.leftPadding + editor.rightPadding
            readonly property bool stacked: width - number.implicitWidth - buttons.implicitWidth - 2 * columnSpacing
                                            < editorMinimum
            columns: 3
            columnSpacing: 4
            rowSpacing: 2
            Component.onCompleted: {
                row.editorField = editor
                row.reminderControl = reminderButton
            }

            Text {
                id: number
                objectName: "taskNumber"
                Layout.row: 0
                Layout.column: 0
                text: row.number
                font.pixelSize: 17
                color: Theme.text
            }

            InputField {
                id: editor
                objectName: "taskEditor"
                Layout.row: 0
                Layout.column: 1
                Layout.columnSpan: form.stacked ? 2 : 1
                Layout.fillWidth: true
                controller: row.controller
                focusTarget: FocusTarget.TaskEditor
                taskIndex: row.taskIndex
                placeholderText: "描述你的任务..."
                text: row.description
                padding: 10
                horizontalAlignment: Text.AlignLeft
                Accessible.name: "第 " + (row.taskIndex + 1) + " 项"
                Keys.onBacktabPressed: row.tabbedPast(false)
                onTextEdited: row.controller.editDescription(row.taskIndex, text)
                onAccepted: row.controller.finishEditing(row.taskIndex)
            }

            RowLayout {
                id: buttons
                objectName: "editingButtons"
                Layout.row: form.stacked ? 1 : 0
                Layout.column: form.stacked ? 1 : 2
                Layout.columnSpan: form.stacked ? 2 : 1
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                spacing: 4

                StyledButton {
                    objectName: "upButton"
                    focusPolicy: Qt.TabFocus
                    kind: StyledButton.Text
                    codePoint: 0x2191
                    topPadding: 10
                    bottomPadding: 10
                    leftPadding: 0
                    rightPadding: 0
                    Accessible.name: "上移"
                    onClicked: row.controller.moveUp(row.taskIndex)
                }

                StyledButton {
                    objectName: "downButton"
                    focusPolicy: Qt.TabFocus
                    kind: StyledButton.Text
                    codePoint: 0x2193
                    topPadding: 10
                    bottomPadding: 10
                    leftPadding: 0
                    rightPadding: 0
                    Accessible.name: "下移"
                    onClicked: row.controller.moveDown(row.taskIndex)
                }

                StyledButton {
                    objectName: "deleteButton"
                    focusPolicy: Qt.TabFocus
                    kind: StyledButton.Danger
                    codePoint: 0xF1F8
                    Accessible.name: "删除"
                    onClicked: row.controller.deleteTask(row.taskIndex)
                }

                StyledButton {
                    objectName: "confirmButton"
                    focusPolicy: Qt.TabFocus
                    kind: StyledButton.Primary
                    label: "确认"
                    onClicked: row.controller.finishEditing(row.taskIndex)
                }
            }

            // The schedule and the reminder, read under the editor's text;
            // the reminder goes under the schedule where both do not fit.
            Flow {
                objectName: "optionButtons"
                Layout.row: form.stacked ? 2 : 1
                Layout.column: 1
                Layout.columnSpan: 2
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                spacing: 4

                StyledButton {
                    id: scheduleButton
                    objectName: "scheduleButton"
                    kind: StyledButton.Text
                    label: row.scheduleButtonLabel
                    font.pixelSize: 14
                    topPadding: 2
                    bottomPadding: 4
                    leftPadding: 10
                    rightPadding: 10
                    focusPolicy: Qt.StrongFocus
                    onClicked: row.controller.openScheduleEditor(row.taskIndex)
                }

                StyledButton {
                    id: reminderButton
                    objectName: "reminderButton"
                    kind: StyledButton.Text
                    label: row.reminderButtonLabel
                    font.pixelSize: 14
                    topPadding: 2
                    bottomPadding: 4
                    leftPadding: 10
                    rightPadding: 10
                    focusPolicy: Qt.StrongFocus
                    Keys.onTabPressed: row.tabbedPast(true)
                    onClicked: reminderChoice.open()

                    ReminderChoice {
                        id: reminderChoice
                        controller: row.controller
                        taskIndex: row.taskIndex
                        startMinutes: row.reminderMinutes
                        // Closed by a click outside: the keyboard is back on the button too.
                        onClosed: if (!reminderButton.activeFocus) reminderButton.forceActiveFocus(Qt.MouseFocusReason)
                    }
                }
            }
        }
        // qmllint enable unqualified
    }
}
