import QtQuick
import QtQuick.Templates as T
import Nabri

// The outline around a control that has the keyboard focus because the user
// moved it there (Tab, or a dialog handing it over), never after a click.
Rectangle {
    required property T.Control control

    anchors.fill: parent
    anchors.margins: -3
    radius: 6
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    visible: control.visualFocus
}
