import QtQuick
import QtQuick.Controls.Basic as Basic
import Nabri

// A searchable drop-down over the four themes: the field shows the current
// theme; typing filters the menu; choosing an option applies it at once.
Item {
    id: picker

    required property Controller controller

    property string query: ""
    property bool searching: false
    property int highlighted: 0
    // The theme options ({value, name}) that match what was typed.
    readonly property var matches: {
        const options = controller.themeOptions
        const result = []
        for (let i = 0; i < options.length; ++i) {
            const name = options[i].name
            if (!searching || query.length === 0 || name.indexOf(query) !== -1
                    || name.toLowerCase().indexOf(query.toLowerCase()) !== -1)
                result.push(options[i])
        }
        return result
    }

    implicitWidth: field.implicitWidth
    implicitHeight: field.implicitHeight

    function openMenu() {
        if (!searching)
            highlighted = Math.max(0, matches.findIndex(option => option.value === controller.theme))
        if (matches.length > 0)
            menu.open()
    }

    // Focus for typing a search at once; the menu waits for the first key or click.
    function takeFocus() {
        field.forceActiveFocus()
        field.selectAll()
    }

    function choose(theme) {
        controller.selectTheme(theme)
        searching = false
        query = ""
        menu.close()
    }

    InputField {
        id: field
        objectName: "themeField"
        width: 120
        implicitWidth: 120
        padding: 5
        controller: picker.controller
        placeholderText: "主题"
        Accessible.name: "主题"
        // Shows the current theme except while the user is typing a search.
        Binding on text {
            when: !picker.searching
            value: picker.controller.themeName
            restoreMode: Binding.RestoreNone
        }
        onTextEdited: {
            picker.query = text
            picker.searching = true
            picker.highlighted = 0
            // An empty menu would show as a stray line under the field.
            if (picker.matches.length > 0)
                menu.open()
            else
                menu.close()
        }
        onPressed: picker.openMenu()
        onActiveFocusChanged: {
            if (activeFocus) {
                if (focusReason !== Qt.OtherFocusReason)
                    picker.openMenu()
            } else {
                picker.searching = false
                picker.query = ""
                menu.close()
            }
        }
        Keys.onDownPressed: {
            if (!menu.opened)
                picker.openMenu()
            else
                picker.highlighted = Math.min(picker.highlighted + 1, picker.matches.length - 1)
        }
        Keys.onUpPressed: {
            if (!menu.opened)
                picker.openMenu()
            else
                picker.highlighted = Math.max(picker.highlighted - 1, 0)
        }
        // Escape first ends a search or closes the menu; with neither, it
        // goes on to the dialog, which it closes.
        Keys.onEscapePressed: event => {
            if (!menu.opened && !picker.searching) {
                event.accepted = false
                return
            }
            picker.searching = false
            picker.query = ""
            menu.close()
        }
        onAccepted: {
            if (menu.opened && picker.matches.length > 0)
                picker.choose(picker.matches[Math.max(0, picker.highlighted)].value)
        }
    }

    Basic.Popup {
        id: menu
        objectName: "themeMenu"
        y: field.height + 2
        width: field.width
        padding: 1
        closePolicy: Basic.Popup.CloseOnPressOutsideParent | Basic.Popup.CloseOnEscape

        background: Rectangle {
            color: Theme.background
            border.width: 1
            border.color: Theme.strong
            radius: 4
        }

        contentItem: Column {
            Repeater {
                model: picker.matches

                // qmllint disable unqualified
                // (Qt 6.4's qmllint does not see the enclosing file's ids from a delegate.)
                ThemeOption {
                    required property int index
                    required property var modelData
                    objectName: "themeOption" + modelData.value
                    width: menu.availableWidth
                    theme: modelData.value
                    name: modelData.name
                    current: index === picker.highlighted
                    onHoveredChanged: if (hovered) picker.highlighted = index
                    onClicked: picker.choose(modelData.value)
                }
                // qmllint enable unqualified
            }
        }
    }
}
