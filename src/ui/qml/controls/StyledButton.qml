import QtQuick
import QtQuick.Templates as T
import Nabri

// The three button looks of the interface: Primary (filled with the primary
// colour), Text (no background, 80 % opacity while hovered) and Danger
// (filled with the danger colour). Shows either a label or an icon.
// Drawn wholly here, so the padding is exactly what the caller sets.
// A button given a focusPolicy takes part in keyboard use: it answers Enter
// as well as Space and shows a ring while focused from the keyboard. A
// screen reader's Press clicks it.
T.Button {
    id: button

    enum Kind { Text, Primary, Danger }

    property int kind: StyledButton.Text
    property int codePoint: 0
    property int iconSize: 16
    property string label: ""

    padding: 10
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    font.pixelSize: 16
    Accessible.name: label
    Accessible.ignored: !visible
    // An icon takes a cell exactly 20 wide whatever the glyph's own advance.
    implicitWidth: (codePoint !== 0 ? 20 : implicitContentWidth) + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    Keys.onReturnPressed: event => activate(event)
    Keys.onEnterPressed: event => activate(event)
    Accessible.onPressAction: press()

    function activate(event) {
        if (focusPolicy === Qt.NoFocus)
            event.accepted = false
        else
            clicked()
    }

    // A click from elsewhere than the pointer: nothing while disabled.
    function press() {
        if (enabled)
            clicked()
    }

    FocusRing {
        control: button
    }

    readonly property color foreground: kind === StyledButton.Primary ? Theme.primaryInk
                                      : kind === StyledButton.Danger ? Theme.dangerInk : Theme.text

    // One text serves both forms: a glyph of the icon font in a 20-wide cell,
    // or the label in the default font.
    contentItem: Text {
        readonly property bool isIcon: button.codePoint !== 0
        text: isIcon ? String.fromCodePoint(button.codePoint) : button.label
        font.family: isIcon ? "nabri-icons" : button.font.family
        font.pixelSize: isIcon ? button.iconSize : button.font.pixelSize
        // An icon is one glyph and asks for simple shaping, except in the
        // Private Use Area: Qt 6.4 drops those characters unshaped.
        font.preferShaping: !isIcon || (button.codePoint >= 0xE000 && button.codePoint <= 0xF8FF)
        width: isIcon ? 20 : implicitWidth
        lineHeight: isIcon ? 1.3 : 1.0
        textFormat: Text.PlainText
        color: button.foreground
        opacity: button.kind === StyledButton.Text && button.hovered ? 0.8 : 1.0
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        implicitWidth: 0
        implicitHeight: 0
        radius: 4
        visible: button.kind !== StyledButton.Text
        color: {
            const base = button.kind === StyledButton.Danger ? Theme.danger : Theme.primary
            const hovered = button.kind === StyledButton.Danger ? Theme.dangerHovered : Theme.primaryHovered
            if (button.down) return Qt.darker(base, 1.15)
            return button.hovered ? hovered : base
        }
    }
}
