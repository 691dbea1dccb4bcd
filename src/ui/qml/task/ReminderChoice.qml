import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Nabri

// The 提醒 button's time choice, opened under the button: a typed time
// (21:00, or as a Chinese input method gives it, ２１：００), or the hour and
// minute pickers, which follow each other; then 确定, 不提醒 (the reminder
// off) or 取消. Escape, 取消 and a click outside leave it without a change.
// Tab goes round inside while it is open; closing gives the keyboard back to
// the button.
T.Popup {
    id: choice

    required property Controller controller
    required property int taskIndex
    // The task's reminder time as minutes after midnight: where the choice starts.
    required property int startMinutes

    property int hour: 0
    property int minute: 0
    // What the keyboard goes back to: the button the choice opens under.
    readonly property Item opener: parent as Item

    function twoDigits(n) {
        return (n < 10 ? "0" : "") + n
    }

    function timeText() {
        return hour + ":" + twoDigits(minute)
    }

    function confirm() {
        const typed = field.text.trim()
        if (typed.length > 0 && controller.typedReminderTime(typed) < 0) {
            problem.text = "请输入 0:00 到 23:59 之间的时间，例如 21:00"
            field.forceActiveFocus(Qt.TabFocusReason)
            field.selectAll()
            return
        }
        const index = taskIndex
        const h = hour
        const m = minute
        leave()
        controller.chooseReminder(index, h, m)
    }

    function switchOff() {
        const index = taskIndex
        leave()
        controller.clearReminder(index)
    }

    // The keyboard goes back to the button before the popup closes: a popup
    // that closes with the focus hands it on itself, as if by no key, and the
    // button would then show no ring.
    function leave() {
        if (opener)
            opener.forceActiveFocus(Qt.TabFocusReason)
        close()
    }

    // Templates leave a popup's size to the style: it is its content's.
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    modal: true
    focus: true
    // Escape is the content's own (leave()).
    closePolicy: T.Popup.CloseOnPressOutside
    margins: 10
    padding: 16
    y: parent ? parent.height + 4 : 0

    onAboutToShow: {
        hour = Math.floor(startMinutes / 60)
        minute = startMinutes % 60
        field.text = timeText()
        problem.text = ""
    }
    onOpened: {
        field.forceActiveFocus(Qt.TabFocusReason)
        field.selectAll()
    }

    T.Overlay.modal: Rectangle {
        color: Theme.dark ? Qt.rgba(0, 0, 0, 0.5) : Qt.rgba(0, 0, 0, 0.25)
    }

    background: Rectangle {
        radius: 6
        color: Theme.background
        border.width: 1
        border.color: Theme.strong
    }

    ColumnLayout {
        objectName: "reminderChoice"
        anchors.fill: parent
        spacing: 10
        Keys.onEscapePressed: choice.leave()

        SpokenText {
            objectName: "reminderHeading"
            Accessible.role: Accessible.Heading
            text: "提醒时间"
            font.pixelSize: 16
            color: Theme.text
        }

        InputField {
            id: field
            objectName: "reminderTyped"
            Layout.preferredWidth: 120
            controller: choice.controller
            placeholderText: "21:00"
            inputMethodHints: Qt.ImhPreferNumbers
            padding: 6
            horizontalAlignment: Text.AlignHCenter
            Accessible.name: "时间"
            Accessible.description: "例如 21:00"
            Keys.onBacktabPressed: cancelButton.forceActiveFocus(Qt.BacktabFocusReason)
            onTextEdited: {
                const minutes = choice.controller.typedReminderTime(text)
                if (minutes >= 0) {
                    choice.hour = Math.floor(minutes / 60)
                    choice.minute = minutes % 60
                    problem.text = ""
                }
            }
            onAccepted: choice.confirm()
        }

        RowLayout {
            spacing: 10

            NumberPicker {
                objectName: "reminderHour"
                from: 0
                to: 23
                unit: "时"
                value: choice.hour
                onValueModified: {
                    choice.hour = value
                    value = Qt.binding(() => choice.hour)
                    field.text = choice.timeText()
                    problem.text = ""
                }
            }

            NumberPicker {
                objectName: "reminderMinute"
                from: 0
                to: 59
                names: Array.from({ length: 60 }, (_, m) => choice.twoDigits(m) + " 分")
                value: choice.minute
                onValueModified: {
                    choice.minute = value
                    value = Qt.binding(() => choice.minute)
                    field.text = choice.timeText()
                    problem.text = ""
                }
            }
        }

        // Why 确定 did not take a typed time.
        SpokenText {
            id: problem
            objectName: "reminderProblem"
            Layout.fillWidth: true
            Layout.maximumWidth: 280
            visible: text.length > 0
            Accessible.role: Accessible.AlertMessage
            font.pixelSize: 14
            color: Theme.dangerText
            wrapMode: Text.Wrap
        }

        RowLayout {
            spacing: 10

            StyledButton {
                objectName: "reminderOkButton"
                kind: StyledButton.Primary
                label: "确定"
                focusPolicy: Qt.StrongFocus
                topPadding: 5
                bottomPadding: 5
                onClicked: choice.confirm()
            }

            StyledButton {
                objectName: "reminderOffButton"
                kind: StyledButton.Text
                label: "不提醒"
                focusPolicy: Qt.StrongFocus
                topPadding: 5
                bottomPadding: 5
                onClicked: choice.switchOff()
            }

            StyledButton {
                id: cancelButton
                objectName: "reminderCancelButton"
                kind: StyledButton.Text
                label: "取消"
                focusPolicy: Qt.StrongFocus
                topPadding: 5
                bottomPadding: 5
                Keys.onTabPressed: field.forceActiveFocus(Qt.TabFocusReason)
                onClicked: choice.leave()
            }
        }
    }
}
