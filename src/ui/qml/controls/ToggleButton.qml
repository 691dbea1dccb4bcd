import QtQuick
import QtQuick.Templates as T
import Nabri

// A choice that is on or off: filled with the primary colour when on, a quiet
// outline when off. It never flips itself: `checked` follows the owner's
// state and a click only reports the wish. Tab, Space and Enter work on it,
// and a screen reader's Press or Toggle.
T.Button {
    id: button

    property string label: ""

    padding: 8
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    font.pixelSize: 16
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.ignored: !visible
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Accessible.onPressAction: press()
    Accessible.onToggleAction: press()

    function press() {
        if (enabled)
            clicked()
    }

    contentItem: Text {
        text: button.label
        font: button.font
        textFormat: Text.PlainText
        color: button.checked ? Theme.primaryInk : Theme.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        implicitWidth: 0
        implicitHeight: 0
        radius: 4
        color: button.checked ? (button.hovered ? Theme.primaryHovered : Theme.primary)
                              : (button.hovered ? Theme.weak : "transparent")
        border.width: button.checked ? 0 : 1
        border.color: Theme.weak
    }

    FocusRing {
        control: button
    }
}
