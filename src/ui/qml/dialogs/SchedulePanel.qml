import QtQuick
import QtQuick.Layouts
import Nabri

// The schedule editor: the six kinds, what the chosen kind needs (the official
// arrangement for workdays, weekdays, days of the month, a Gregorian or lunar
// date), when the task next comes back (and its reminder, where it has one), then 确定 and
// 取消. The choice is the controller's draft and reaches the task only
// through 确定; Escape anywhere in the panel cancels.
ColumnLayout {
    id: panel

    required property Controller controller
    readonly property ScheduleDraft draft: controller.scheduleDraft

    // The chosen kind takes the focus, or the first one for a task kept as loaded.
    function takeFocus() {
        let chosen = kinds.itemAt(0)
        for (let i = 0; i < kinds.count; ++i) {
            if (kinds.itemAt(i).kind === draft.kind)
                chosen = kinds.itemAt(i)
        }
        if (chosen)
            chosen.forceActiveFocus(Qt.TabFocusReason)
    }

    // Arrow keys move among the cells of a group as Tab would, and up and down
    // by a row in the grid of days.
    function moveWithin(group, from, step) {
        const to = from + step
        if (to >= 0 && to < group.count)
            group.itemAt(to).forceActiveFocus(Qt.TabFocusReason)
    }

    Layout.alignment: Qt.AlignHCenter | Qt.AlignTop
    Layout.fillWidth: true
    Layout.maximumWidth: 420
    Layout.fillHeight: true
    Layout.margins: 20
    spacing: 15

    Keys.onEscapePressed: controller.closeScheduleEditor()

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4

        SpokenText {
            objectName: "scheduleHeading"
            Accessible.role: Accessible.Heading
            text: "重复设置"
            font.pixelSize: 18
            color: Theme.text
        }

        SpokenText {
            objectName: "scheduleTask"
            Layout.fillWidth: true
            visible: text.length > 0
            text: panel.draft.description
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: Theme.muted
            elide: Text.ElideRight
        }
    }

    FontMetrics {
        id: kindMetrics
        font.pixelSize: 16
    }

    // The kinds in equal cells, six to a row where the longest name (不重复)
    // keeps some room on either side, else three.
    GridLayout {
        id: kindGrid
        objectName: "scheduleKinds"
        readonly property int sidePadding: 8
        readonly property real cell: {
            const options = panel.draft.kindOptions
            let widest = 0
            for (let i = 0; i < options.length; ++i)
                widest = Math.max(widest, kindMetrics.advanceWidth(options[i].name))
            return widest + 2 * sidePadding
        }
        Layout.fillWidth: true
        columns: width >= 6 * cell + 5 * columnSpacing ? 6 : 3
        rowSpacing: 6
        columnSpacing: 6

        Repeater {
            id: kinds
            model: panel.draft.kindOptions

            // qmllint disable unqualified
            // (Qt 6.4's qmllint does not see the enclosing file's ids from a delegate.)
            ToggleButton {
                required property int index
                required property var modelData
                readonly property int kind: modelData.value
                objectName: "scheduleKind" + index
                // Equal shares of the row.
                Layout.fillWidth: true
                Layout.preferredWidth: 40
                leftPadding: kindGrid.sidePadding
                rightPadding: kindGrid.sidePadding
                label: modelData.name
                checked: panel.draft.kind === kind
                onClicked: panel.draft.choose(kind)
                Keys.onLeftPressed: panel.moveWithin(kinds, index, -1)
                Keys.onRightPressed: panel.moveWithin(kinds, index, 1)
                Keys.onUpPressed: panel.moveWithin(kinds, index, -kindGrid.columns)
                Keys.onDownPressed: panel.moveWithin(kinds, index, kindGrid.columns)
            }
            // qmllint enable unqualified
        }
    }

    // 工作日 by the official arrangement: holidays off, make-up workdays on.
    CheckOption {
        objectName: "scheduleOfficial"
        visible: panel.draft.kind === ScheduleKind.Weekdays
        enabled: visible
        label: "按法定节假日调休"
        checked: panel.draft.official
        onToggled: {
            panel.draft.setOfficial(checked)
            checked = Qt.binding(() => panel.draft.official)
        }
    }

    SpokenText {
        objectName: "scheduleOfficialNote"
        Layout.fillWidth: true
        visible: text.length > 0
        text: panel.draft.officialNote
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: Theme.muted
        wrapMode: Text.Wrap
    }

    // A task whose fields no kind writes is shown as it is and kept so
    // until a kind is picked.
    SpokenText {
        objectName: "scheduleCustom"
        Layout.fillWidth: true
        visible: panel.draft.kind === ScheduleKind.Custom
        text: "自定义：" + panel.draft.customSummary
        textFormat: Text.PlainText
        font.pixelSize: 16
        color: Theme.text
        wrapMode: Text.Wrap
    }

    RowLayout {
        objectName: "scheduleWeekdays"
        Layout.fillWidth: true
        visible: panel.draft.kind === ScheduleKind.Weekly
        spacing: 6

        Repeater {
            id: weekdays
            model: panel.draft.weekdayNames

            // qmllint disable unqualified
            ToggleButton {
                required property int index
                required property string modelData
                objectName: "scheduleWeekday" + index
                Layout.fillWidth: true
                Layout.preferredWidth: 40
                // Six to a row: room for a three-character name such as 不重复.
                leftPadding: 2
                rightPadding: 2
                label: modelData
                Accessible.name: "周" + modelData
                checked: panel.draft.weekdays[index]
                onClicked: panel.draft.toggleWeekday(index)
                Keys.onLeftPressed: panel.moveWithin(weekdays, index, -1)
                Keys.onRightPressed: panel.moveWithin(weekdays, index, 1)
            }
            // qmllint enable unqualified
        }
    }

    GridLayout {
        objectName: "scheduleMonthDays"
        Layout.fillWidth: true
        visible: panel.draft.kind === ScheduleKind.Monthly
        columns: 7
        rowSpacing: 6
        columnSpacing: 6

        Repeater {
            id: monthDays
            model: 31

            // qmllint disable unqualified
            ToggleButton {
                required property int index
                objectName: "scheduleMonthDay" + (index + 1)
                Layout.fillWidth: true
                Layout.preferredWidth: 40
                padding: 6
                label: String(index + 1)
                Accessible.name: (index + 1) + " 日"
                checked: panel.draft.monthDays[index]
                onClicked: panel.draft.toggleMonthDay(index + 1)
                Keys.onLeftPressed: panel.moveWithin(monthDays, index, -1)
                Keys.onRightPressed: panel.moveWithin(monthDays, index, 1)
                Keys.onUpPressed: panel.moveWithin(monthDays, index, -7)
                Keys.onDownPressed: panel.moveWithin(monthDays, index, 7)
            }
            // qmllint enable unqualified
        }
    }

    SpokenText {
        objectName: "scheduleMonthEndNote"
        Layout.fillWidth: true
        visible: text.length > 0
        text: panel.draft.monthEndNote
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: Theme.muted
        wrapMode: Text.Wrap
    }

    // 公历 or 农历 for the yearly date.
    RowLayout {
        objectName: "scheduleCalendars"
        visible: panel.draft.kind === ScheduleKind.Yearly
        enabled: visible
        spacing: 6

        ToggleButton {
            id: gregorianChoice
            objectName: "scheduleGregorian"
            label: "公历"
            checked: !panel.draft.lunar
            onClicked: panel.draft.setLunar(false)
            Keys.onRightPressed: lunarChoice.forceActiveFocus(Qt.TabFocusReason)
        }

        ToggleButton {
            id: lunarChoice
            objectName: "scheduleLunar"
            label: "农历"
            checked: panel.draft.lunar
            onClicked: panel.draft.setLunar(true)
            Keys.onLeftPressed: gregorianChoice.forceActiveFocus(Qt.TabFocusReason)
        }
    }

    RowLayout {
        objectName: "scheduleDate"
        visible: panel.draft.kind === ScheduleKind.Yearly && !panel.draft.lunar
        enabled: visible
        spacing: 10

        NumberPicker {
            id: monthPicker
            objectName: "scheduleMonth"
            from: 1
            to: 12
            unit: "月"
            value: panel.draft.month
            onValueModified: {
                panel.draft.setMonth(value)
                value = Qt.binding(() => panel.draft.month)
            }
        }

        NumberPicker {
            id: dayPicker
            objectName: "scheduleDay"
            from: 1
            to: panel.draft.daysInMonth
            unit: "日"
            value: panel.draft.day
            onValueModified: {
                panel.draft.setDay(value)
                value = Qt.binding(() => panel.draft.day)
            }
        }
    }

    RowLayout {
        objectName: "scheduleLunarDate"
        visible: panel.draft.kind === ScheduleKind.Yearly && panel.draft.lunar
        enabled: visible
        spacing: 10

        NumberPicker {
            objectName: "scheduleLunarMonth"
            from: 1
            to: 12
            names: panel.draft.lunarMonthNames
            value: panel.draft.lunarMonth
            onValueModified: {
                panel.draft.setLunarMonth(value)
                value = Qt.binding(() => panel.draft.lunarMonth)
            }
        }

        NumberPicker {
            objectName: "scheduleLunarDay"
            from: 1
            to: 30
            names: panel.draft.lunarDayNames
            value: panel.draft.lunarDay
            onValueModified: {
                panel.draft.setLunarDay(value)
                value = Qt.binding(() => panel.draft.lunarDay)
            }
        }
    }

    SpokenText {
        objectName: "scheduleLunarShortMonthNote"
        Layout.fillWidth: true
        visible: text.length > 0
        text: panel.draft.lunarShortMonthNote
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: Theme.muted
        wrapMode: Text.Wrap
    }

    SpokenText {
        objectName: "scheduleLeapDayNote"
        Layout.fillWidth: true
        visible: text.length > 0
        text: panel.draft.leapDayNote
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: Theme.muted
        wrapMode: Text.Wrap
    }

    // When the task comes back; a week or month without a day has no such
    // date and cannot be confirmed.
    SpokenText {
        objectName: "scheduleNextDue"
        Layout.fillWidth: true
        text: panel.draft.acceptable ? panel.draft.nextDue : "请至少选择一天"
        textFormat: Text.PlainText
        font.pixelSize: 16
        color: panel.draft.acceptable ? Theme.text : Theme.muted
        wrapMode: Text.Wrap
    }

    // When the task's reminder next fires with this choice; only where one is set.
    SpokenText {
        objectName: "scheduleNextReminder"
        Layout.fillWidth: true
        visible: panel.draft.acceptable && text.length > 0
        text: panel.draft.nextReminder
        textFormat: Text.PlainText
        font.pixelSize: 16
        color: Theme.text
        wrapMode: Text.Wrap
    }

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 10

        StyledButton {
            objectName: "scheduleOkButton"
            kind: StyledButton.Primary
            label: "确定"
            focusPolicy: Qt.StrongFocus
            topPadding: 5
            bottomPadding: 5
            leftPadding: 10
            rightPadding: 10
            onClicked: panel.controller.confirmSchedule()
        }

        StyledButton {
            objectName: "scheduleCancelButton"
            kind: StyledButton.Text
            label: "取消"
            focusPolicy: Qt.StrongFocus
            topPadding: 5
            bottomPadding: 5
            leftPadding: 10
            rightPadding: 10
            onClicked: panel.controller.closeScheduleEditor()
        }
    }

    Item {
        Layout.fillHeight: true
    }
}
