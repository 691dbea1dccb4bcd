import QtQuick
import QtQuick.Controls.Basic as Basic
import Nabri

// Only the rows in view exist; each row is keyed to its task by the model.
ListView {
    id: list

    required property Controller controller

    objectName: "taskList"
    model: controller.tasks
    spacing: 10
    clip: true
    topMargin: 10
    bottomMargin: 10
    leftMargin: 10
    rightMargin: 10 + (scrollBar.visible ? scrollBar.width + 2 : 0)
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: false

    // qmllint disable unqualified
    // (Qt 6.4's qmllint does not see the enclosing file's ids from a delegate.)
    delegate: TaskRow {
        width: list.width - list.leftMargin - list.rightMargin
        controller: list.controller
    }
    // qmllint enable unqualified

    Basic.ScrollBar.vertical: Basic.ScrollBar {
        id: scrollBar
        policy: list.contentHeight + list.topMargin + list.bottomMargin > list.height
                ? Basic.ScrollBar.AlwaysOn : Basic.ScrollBar.AlwaysOff
        contentItem: Rectangle {
            implicitWidth: 6
            radius: 3
            color: scrollBar.pressed ? Theme.text : Theme.strong
        }
        background: Rectangle {
            implicitWidth: 6
            radius: 3
            color: Theme.weak
        }
    }

    // The empty message for the current filter, muted, in a box 200 high.
    Item {
        visible: list.count === 0
        x: list.leftMargin
        y: 10
        width: list.width - list.leftMargin - list.rightMargin
        height: 200
        Text {
            objectName: "emptyMessage"
            anchors.centerIn: parent
            width: parent.width
            text: list.controller.emptyMessage
            font.pixelSize: 25
            color: Theme.muted
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }

    // The height the list asks for: its rows (or the empty message) and margins.
    readonly property real wantedHeight: (count === 0 ? 200 : contentHeight) + topMargin + bottomMargin
}
