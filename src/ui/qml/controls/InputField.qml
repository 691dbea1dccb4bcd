import QtQuick
import QtQuick.Controls.Basic as Basic
import Nabri

// A text input in the theme's colours. `widgetId` is the identifier focus
// requests name; the field answers them itself.
Basic.TextField {
    id: field

    required property Controller controller
    property string widgetId: ""

    color: Theme.text
    placeholderTextColor: Theme.strong
    selectionColor: Theme.selection
    selectedTextColor: Theme.text
    selectByMouse: true
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: 16

    background: Rectangle {
        radius: 4
        color: Theme.background
        border.width: 1
        border.color: field.activeFocus ? Theme.primary : (field.hovered ? Theme.text : Theme.strong)
    }

    Connections {
        target: field.controller
        function onFocusRequested(widgetId, selectAll) {
            if (widgetId !== field.widgetId)
                return
            field.forceActiveFocus()
            if (selectAll)
                field.selectAll()
        }
    }
}
