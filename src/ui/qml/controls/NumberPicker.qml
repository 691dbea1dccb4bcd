import QtQuick
import QtQuick.Templates as T
import Nabri

// A number with a unit ("3 月", "1 日"), or a name for each value ("正月",
// "初一"), stepped by its − and + ends, the arrow keys, the wheel or a
// screen reader's Increase and Decrease; it wraps around at either end.
T.SpinBox {
    id: box

    property string unit: ""
    // Shown instead of the number and unit when given: the name of `from`, then on.
    property var names: []

    readonly property string shown: names.length > 0 ? (names[value - from] ?? "") : value + " " + unit

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    wrap: true
    font.pixelSize: 16
    padding: 6
    leftPadding: 36
    rightPadding: 36
    implicitWidth: Math.max(60, implicitContentWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitContentHeight + topPadding + bottomPadding, 36)
    Accessible.name: shown
    Accessible.ignored: !visible
    // Qt's own answer would set `value` without `valueModified`, which the
    // owner listens to.
    Accessible.onIncreaseAction: step(true)
    Accessible.onDecreaseAction: step(false)

    // SpinBox makes its content a Tab stop of its own (meant for an editable
    // field); this one is a label, and the picker is the one stop.
    Component.onCompleted: contentItem.activeFocusOnTab = false

    function step(up) {
        if (!enabled)
            return
        if (up)
            increase()
        else
            decrease()
        valueModified()
    }

    contentItem: Text {
        text: box.shown
        font: box.font
        textFormat: Text.PlainText
        color: Theme.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    down.indicator: Rectangle {
        x: 1
        y: 1
        width: 34
        height: box.height - 2
        radius: 3
        color: box.down.pressed ? Theme.strong : (box.down.hovered ? Theme.weak : "transparent")
        Text {
            anchors.centerIn: parent
            text: "−"
            font.pixelSize: 18
            color: Theme.text
        }
    }

    up.indicator: Rectangle {
        x: box.width - width - 1
        y: 1
        width: 34
        height: box.height - 2
        radius: 3
        color: box.up.pressed ? Theme.strong : (box.up.hovered ? Theme.weak : "transparent")
        Text {
            anchors.centerIn: parent
            text: "+"
            font.pixelSize: 18
            color: Theme.text
        }
    }

    background: Rectangle {
        radius: 4
        color: Theme.background
        border.width: 1
        border.color: box.activeFocus ? Theme.primary : (box.hovered ? Theme.text : Theme.strong)
    }

    FocusRing {
        control: box
    }
}
