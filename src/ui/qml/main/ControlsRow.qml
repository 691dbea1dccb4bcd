import QtQuick
import QtQuick.Layouts
import Nabri

// The count and the filters share a line while the count fits there whole;
// in a narrower window the filters go under it, so the count never breaks
// inside a word ("有1项待 / 办任务").
GridLayout {
    id: row

    required property Controller controller

    // Tab past the last filter, or Shift+Tab before the first, leaves the row.
    signal tabbedPast(bool forward)

    function focusEnd(last, reason) {
        filters.itemAt(last ? filters.count - 1 : 0).forceActiveFocus(reason)
        return true
    }

    readonly property bool stacked: count.implicitWidth + columnSpacing + filterRow.implicitWidth > width
    columns: stacked ? 1 : 2
    columnSpacing: 20
    rowSpacing: 8

    // Wraps rather than cuts only where even a line of its own is too narrow.
    // Read out again whenever it changes (the name follows the text).
    SpokenText {
        id: count
        objectName: "countText"
        Layout.fillWidth: true
        text: row.controller.countText
        color: Theme.text
        font.pixelSize: 16
        wrapMode: Text.Wrap
    }

    Row {
        id: filterRow
        objectName: "filterRow"
        spacing: 10

        Repeater {
            id: filters
            model: row.controller.filterOptions

            // qmllint disable unqualified
            // (Qt 6.4's qmllint does not see the enclosing file's ids from a delegate.)
            StyledButton {
                required property int index
                required property var modelData
                readonly property bool current: row.controller.filter === modelData.value
                objectName: "filter" + index
                label: modelData.name
                padding: 8
                kind: current ? StyledButton.Primary : StyledButton.Text
                focusPolicy: Qt.TabFocus
                // A toggle: the current filter reads as pressed.
                Accessible.checkable: true
                Accessible.checked: current
                Accessible.onToggleAction: press()
                Keys.onTabPressed: event => {
                    if (index === filters.count - 1)
                        row.tabbedPast(true)
                    else
                        event.accepted = false
                }
                Keys.onBacktabPressed: event => {
                    if (index === 0)
                        row.tabbedPast(false)
                    else
                        event.accepted = false
                }
                onClicked: row.controller.changeFilter(modelData.value)
            }
            // qmllint enable unqualified
        }
    }
}
