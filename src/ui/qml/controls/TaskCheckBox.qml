import QtQuick
import QtQuick.Controls.Basic as Basic
import Nabri

// A label-less check box with a 17 px box. Tab reaches it (a click leaves
// the keyboard where it was); Space and Enter tick it, as does a screen
// reader's Toggle or Press.
Basic.CheckBox {
    id: box

    padding: 0
    spacing: 8
    implicitWidth: 17
    implicitHeight: 17
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.ignored: !visible

    Keys.onReturnPressed: clickByKey()
    Keys.onEnterPressed: clickByKey()
    // Qt's own answer would set `checked` behind the owner's back.
    Accessible.onToggleAction: if (enabled) clickByKey()
    Accessible.onPressAction: if (enabled) clickByKey()

    function clickByKey() {
        toggle()
        toggled()
    }

    FocusRing {
        control: box
    }

    indicator: Rectangle {
        implicitWidth: 17
        implicitHeight: 17
        x: box.leftPadding
        y: (box.height - height) / 2
        radius: 3
        color: box.checked ? (box.hovered ? Theme.primaryHovered : Theme.primary) : Theme.background
        border.width: 1
        border.color: box.checked ? color : (box.hovered ? Theme.primary : Theme.strong)

        // A check mark drawn from two strokes.
        Item {
            anchors.fill: parent
            visible: box.checked
            Rectangle {
                x: 3.5; y: 8; width: 5; height: 2; radius: 1
                rotation: 45
                transformOrigin: Item.Left
                color: Theme.primaryInk
                antialiasing: true
            }
            Rectangle {
                x: 6.5; y: 11.5; width: 9; height: 2; radius: 1
                rotation: -50
                transformOrigin: Item.Left
                color: Theme.primaryInk
                antialiasing: true
            }
        }
    }
    contentItem: Item {
        implicitWidth: 0
        implicitHeight: 17
    }
}
