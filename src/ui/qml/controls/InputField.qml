import QtQuick
import QtQuick.Templates as T
import Nabri

// A text input in the theme's colours, drawn wholly here, so its padding is
// exactly what the caller sets (a style would add its own). `focusTarget`
// (and for a row editor `taskIndex`) is what focus requests name; the field
// answers them itself.
T.TextField {
    id: field

    required property Controller controller
    property int focusTarget: FocusTarget.None
    property int taskIndex: -1

    // Qt places an input's baseline by the ascent of the field's own font even
    // when the glyphs come from a taller fallback font (Chinese), so such text
    // sits high. Move the line down to where a label of the same text puts it.
    readonly property real fallbackDrop: Math.max(0, Math.round(probe.baselineOffset - metrics.ascent))

    implicitWidth: Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(contentHeight, placeholder.implicitHeight) + topPadding + bottomPadding
    topPadding: padding + fallbackDrop
    bottomPadding: padding - fallbackDrop

    color: Theme.text
    placeholderTextColor: Theme.placeholder
    selectionColor: Theme.selection
    selectedTextColor: Theme.text
    selectByMouse: true
    hoverEnabled: true
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: 16
    // Qt lists hidden items to screen readers too.
    Accessible.ignored: !visible

    // Enter that reaches the field while an input method is composing (some
    // let it through) belongs to the composition: it accepts nothing.
    Keys.onReturnPressed: event => event.accepted = preeditText.length > 0
    Keys.onEnterPressed: event => event.accepted = preeditText.length > 0

    FontMetrics {
        id: metrics
        font: field.font
    }

    Text {
        id: probe
        visible: false
        text: field.displayText
        font: field.font
        textFormat: Text.PlainText
    }

    // The placeholder shows whenever the field is empty, focused or not (a
    // style would hide it in a focused centred field); the cursor then stands
    // at its start rather than in its middle.
    readonly property real cursorShift: {
        if (!placeholder.visible)
            return 0
        const free = placeholder.width - placeholder.contentWidth
        const start = horizontalAlignment === TextInput.AlignHCenter ? free / 2
                    : horizontalAlignment === TextInput.AlignRight ? free : 0
        return placeholder.x + Math.max(0, start) - cursorRectangle.x
    }

    Text {
        id: placeholder
        x: field.leftPadding
        y: field.padding
        width: field.width - field.leftPadding - field.rightPadding
        height: field.height - 2 * field.padding
        visible: field.displayText.length === 0
        text: field.placeholderText
        font: field.font
        color: field.placeholderTextColor
        textFormat: Text.PlainText
        horizontalAlignment: field.horizontalAlignment
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        renderType: field.renderType
    }

    // The system's cursor blink period; 0 means no blinking.
    // qmllint disable type
    // (Qt 6.4's qmllint types the style hints as a plain QObject.)
    readonly property int flashTime: Qt.styleHints.cursorFlashTime
    // qmllint enable type

    // qmllint disable unqualified
    // (Qt 6.4's qmllint does not see the enclosing file's ids across a component boundary.)
    cursorDelegate: Item {
        id: cursor
        width: 1
        property bool lit: true
        visible: field.cursorVisible

        Rectangle {
            x: field.cursorShift
            width: 1
            height: cursor.height
            color: field.color
            visible: cursor.lit
        }

        // The delegate replaces Qt's own cursor, blinking included.
        Timer {
            id: blink
            interval: field.flashTime / 2
            running: field.cursorVisible && field.flashTime > 0
            repeat: true
            onTriggered: cursor.lit = !cursor.lit
            onRunningChanged: cursor.lit = true
        }

        Connections {
            target: field
            function onCursorPositionChanged() {
                cursor.lit = true
                blink.restart()
            }
            function onDisplayTextChanged() {
                cursor.lit = true
                blink.restart()
            }
        }
    }
    // qmllint enable unqualified

    background: Rectangle {
        radius: 4
        color: Theme.background
        border.width: 1
        border.color: field.activeFocus ? Theme.primary : (field.hovered ? Theme.text : Theme.strong)
    }

    Connections {
        target: field.controller
        function onFocusRequested(target, taskIndex, selectAll) {
            if (target === FocusTarget.None || target !== field.focusTarget
                    || (target === FocusTarget.TaskEditor && taskIndex !== field.taskIndex))
                return
            field.forceActiveFocus()
            if (selectAll)
                field.selectAll()
        }
    }
}
