import QtQuick
import QtQuick.Layouts
import Nabri

RowLayout {
    id: row

    required property Controller controller

    spacing: 20

    Text {
        objectName: "countText"
        Layout.fillWidth: true
        text: row.controller.countText
        color: Theme.text
        font.pixelSize: 16
        elide: Text.ElideRight
    }

    Row {
        spacing: 10

        Repeater {
            model: row.controller.filterOptions

            // qmllint disable unqualified
            // (Qt 6.4's qmllint does not see the enclosing file's ids from a delegate.)
            StyledButton {
                required property int index
                required property var modelData
                objectName: "filter" + index
                label: modelData.name
                padding: 8
                kind: row.controller.filter === modelData.value ? StyledButton.Primary : StyledButton.Text
                onClicked: row.controller.changeFilter(modelData.value)
            }
            // qmllint enable unqualified
        }
    }
}
