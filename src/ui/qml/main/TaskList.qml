import QtQuick
import QtQuick.Controls.Basic as Basic
import Nabri

// Only the rows in view exist; each row is keyed to its task by the model.
ListView {
    id: list

    required property Controller controller

    objectName: "taskList"
    model: controller.tasks
    spacing: 10
    clip: true
    topMargin: 10
    bottomMargin: 10
    leftMargin: 10
    rightMargin: 10 + (scrollBar.visible ? scrollBar.width + 2 : 0)
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: false

    // Tab past the last row, or Shift+Tab before the first, leaves the list.
    signal tabbedPast(bool forward)

    // The rows exist only near the view, in no fixed order among the list's
    // children, so the list walks them itself: the row is scrolled into view
    // (which makes it) before it takes the focus.
    function focusRow(at, last, reason) {
        positionViewAtIndex(at, ListView.Contain)
        const target = itemAtIndex(at) as TaskRow
        if (target)
            target.focusEnd(last, reason)
        return target !== null
    }

    function focusEnd(last, reason) {
        return count > 0 && focusRow(last ? count - 1 : 0, last, reason)
    }

    function tabFromRow(at, forward) {
        const next = at + (forward ? 1 : -1)
        if (next < 0 || next >= count)
            tabbedPast(forward)
        else
            focusRow(next, !forward, forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    // A control that goes away with the keyboard focus (its row deleted or
    // filtered out, its editing form closed) leaves the focus on the list or
    // a loader, where keys do nothing. It goes on instead to the row now in
    // that place (its pencil, or its editor), else the last row, else the
    // new-task input.
    property int keyboardRow: -1
    readonly property Item keyboardItem: Window.activeFocusItem

    onKeyboardItemChanged: {
        const row = rowOf(keyboardItem)
        if (row === null)
            keyboardRow = -1
        else if (row !== list && keyboardItem.activeFocusOnTab)
            keyboardRow = row.index
        else if (keyboardRow >= 0)
            Qt.callLater(list.refocus)
    }

    // The row holding an item; the list itself for an item of the list's
    // own; null outside the list.
    function rowOf(item) {
        for (let at = item; at; at = at.parent) {
            if (at === list || at.parent === list.contentItem)
                return at
        }
        return null
    }

    function refocus() {
        const item = keyboardItem
        if (!visible || !enabled || keyboardRow < 0 || rowOf(item) === null || item.activeFocusOnTab)
            return
        if (count === 0)
            controller.focusNewTask()
        else
            focusRow(Math.min(keyboardRow, count - 1), false, Qt.TabFocusReason)
    }

    // A reminder's notification asks for its row: into view, the keyboard on
    // its check box, with the ring that shows where the keyboard is.
    Connections {
        target: list.controller
        function onFocusRequested(target, taskIndex, selectAll) {
            if (target !== FocusTarget.TaskRow)
                return
            const at = list.controller.tasks.rowOf(taskIndex)
            if (at >= 0)
                list.focusRow(at, true, Qt.ShortcutFocusReason)
        }
    }

    // qmllint disable unqualified
    // (Qt 6.4's qmllint does not see the enclosing file's ids from a delegate.)
    delegate: TaskRow {
        width: list.width - list.leftMargin - list.rightMargin
        controller: list.controller
        onTabbedPast: forward => list.tabFromRow(index, forward)
    }
    // qmllint enable unqualified

    Basic.ScrollBar.vertical: Basic.ScrollBar {
        id: scrollBar
        policy: list.contentHeight + list.topMargin + list.bottomMargin > list.height
                ? Basic.ScrollBar.AlwaysOn : Basic.ScrollBar.AlwaysOff
        contentItem: Rectangle {
            implicitWidth: 6
            radius: 3
            color: scrollBar.pressed ? Theme.text : Theme.strong
        }
        background: Rectangle {
            implicitWidth: 6
            radius: 3
            color: Theme.weak
        }
    }

    // The empty message for the current filter, muted, in a box 200 high.
    Item {
        visible: list.count === 0
        x: list.leftMargin
        y: 10
        width: list.width - list.leftMargin - list.rightMargin
        height: 200
        SpokenText {
            objectName: "emptyMessage"
            anchors.centerIn: parent
            width: parent.width
            text: list.controller.emptyMessage
            font.pixelSize: 25
            color: Theme.muted
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }

    // The height the list asks for: its rows (or the empty message) and margins.
    readonly property real wantedHeight: (count === 0 ? 200 : contentHeight) + topMargin + bottomMargin
}
