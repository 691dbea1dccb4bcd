import QtQuick
import QtQuick.Layouts
import Nabri

// Input row (with a line under it while saving fails), count and filters,
// then the task list, in a column at most 800 wide (padding included),
// centred in the window.
Item {
    id: screen

    required property Controller controller

    Item {
        id: column
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 30
        anchors.bottomMargin: 30
        width: Math.max(0, Math.min(parent.width, 800) - 60)

        ColumnLayout {
            id: header
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 20

            InputRow {
                Layout.fillWidth: true
                controller: screen.controller
            }

            // Shown only while saves fail and are being retried; takes no room otherwise.
            Text {
                objectName: "saveProblem"
                Layout.fillWidth: true
                visible: text.length > 0
                text: screen.controller.saveProblem
                color: Theme.danger
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }

            ControlsRow {
                Layout.fillWidth: true
                controller: screen.controller
            }
        }

        // Grows with its rows up to the height left, then scrolls.
        TaskList {
            anchors.top: header.bottom
            anchors.topMargin: 20
            anchors.left: parent.left
            anchors.right: parent.right
            height: Math.max(0, Math.min(wantedHeight, column.height - header.height - 20))
            controller: screen.controller
        }
    }
}
