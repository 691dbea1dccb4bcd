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
            model: row.controller.filterNames

            // qmllint disable unqualified
            // (Qt 6.4's qmllint does not see the enclosing file's ids from a delegate.)
            StyledButton {
                required property int index
                required property string modelData
                objectName: "filter" + index
                label: modelData
                padding: 8
                kind: row.controller.filter === index ? "primary" : "text"
                onClicked: row.controller.changeFilter(index)
            }
            // qmllint enable unqualified
        }
    }
}
