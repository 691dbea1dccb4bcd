import QtQuick
import Nabri

// A check box with its label beside it, reached by Tab and flipped by Space
// or a click. Like ToggleButton it never flips itself: `checked` follows the
// owner's state and `toggled` only reports the wish, after which the owner
// binds `checked` again.
TaskCheckBox {
    id: box

    property string label: ""

    focusPolicy: Qt.StrongFocus
    implicitWidth: implicitContentWidth  // the label makes room for the box itself
    implicitHeight: Math.max(implicitIndicatorHeight, implicitContentHeight)
    Accessible.name: label

    contentItem: Text {
        leftPadding: box.indicator.width + box.spacing
        text: box.label
        font.pixelSize: 16
        textFormat: Text.PlainText
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
    }

    FocusRing {
        control: box
    }
}
