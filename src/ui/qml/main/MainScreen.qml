import QtQuick
import QtQuick.Layouts
import Nabri

// Input row, count and filters, then the task list, in a column at most 800
// wide, centred in the window.
Item {
    id: screen

    required property Controller controller

    ColumnLayout {
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.margins: 30
        width: Math.min(parent.width - 60, 800 - 60)
        spacing: 20

        InputRow {
            Layout.fillWidth: true
            controller: screen.controller
        }

        ControlsRow {
            Layout.fillWidth: true
            controller: screen.controller
        }

        TaskList {
            Layout.fillWidth: true
            // Grows with its rows up to the height left, then scrolls.
            Layout.minimumHeight: 0
            Layout.preferredHeight: wantedHeight
            Layout.maximumHeight: wantedHeight
            controller: screen.controller
        }

        Item {
            Layout.fillHeight: true
        }
    }
}
