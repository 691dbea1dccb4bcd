import QtQuick
import QtQuick.Controls.Basic as Basic
import Nabri

// One entry of the theme menu.
Basic.ItemDelegate {
    id: option

    required property int theme
    required property string name
    property bool current: false

    padding: 5
    hoverEnabled: true
    text: name
    font.pixelSize: 16
    Accessible.name: name
    Accessible.ignored: !visible
    // A screen reader chooses the theme as a click does.
    Accessible.onPressAction: if (enabled) clicked()

    contentItem: Text {
        text: option.text
        font: option.font
        color: option.current || option.hovered ? Theme.primaryInk : Theme.text
    }
    background: Rectangle {
        color: option.current || option.hovered ? Theme.primary : "transparent"
        radius: 3
    }
}
