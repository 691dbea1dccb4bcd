import QtQuick
import QtQuick.Layouts
import Nabri

// One reminder that fired: "提醒：吃药（21:00）", then 完成 (ticks the task),
// 稍后提醒 (again in ten minutes) and 关闭. The buttons go under the text
// where the window is too narrow for both.
Flow {
    id: notice

    property string text: ""
    readonly property Item doneButton: done
    readonly property Item snoozeButton: snooze
    readonly property Item closeButton: dismiss
    readonly property bool keyboard: done.activeFocus || snooze.activeFocus || dismiss.activeFocus

    // "done", "snooze" or "dismiss".
    signal answered(string kind)
    // Tab or Shift+Tab on one of the buttons.
    signal tabbed(Item from, bool forward)

    spacing: 8
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
    Accessible.ignored: !visible

    Text {
        objectName: "reminderNoticeText"
        width: Math.min(implicitWidth, notice.width)
        height: buttons.height
        text: notice.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        color: Theme.text
        font.pixelSize: 16
        Accessible.ignored: true
    }

    Row {
        id: buttons
        spacing: 4

        StyledButton {
            id: done
            objectName: "reminderDoneButton"
            kind: StyledButton.Primary
            label: "完成"
            leftPadding: 10
            rightPadding: 10
            topPadding: 4
            bottomPadding: 4
            focusPolicy: Qt.StrongFocus
            Accessible.description: notice.text
            Keys.onTabPressed: notice.tabbed(done, true)
            Keys.onBacktabPressed: notice.tabbed(done, false)
            onClicked: notice.answered("done")
        }
        StyledButton {
            id: snooze
            objectName: "reminderSnoozeButton"
            kind: StyledButton.Text
            label: "稍后提醒"
            leftPadding: 10
            rightPadding: 10
            topPadding: 4
            bottomPadding: 4
            focusPolicy: Qt.StrongFocus
            Accessible.description: notice.text
            Keys.onTabPressed: notice.tabbed(snooze, true)
            Keys.onBacktabPressed: notice.tabbed(snooze, false)
            onClicked: notice.answered("snooze")
        }
        StyledButton {
            id: dismiss
            objectName: "reminderCloseButton"
            kind: StyledButton.Text
            label: "关闭"
            leftPadding: 10
            rightPadding: 10
            topPadding: 4
            bottomPadding: 4
            focusPolicy: Qt.StrongFocus
            Accessible.description: notice.text
            Keys.onTabPressed: notice.tabbed(dismiss, true)
            Keys.onBacktabPressed: notice.tabbed(dismiss, false)
            onClicked: notice.answered("dismiss")
        }
    }
}
