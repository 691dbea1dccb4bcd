import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Nabri

// Asked before the list opens when its lock names a holder that does not
// answer: most often a computer that shares the roaming profile, or one that
// went down while the list was open. Opening it here as well may write over
// changes made there, so 退出 is the default.
Basic.ApplicationWindow {
    id: window

    required property string computer
    property bool decided: false
    property bool opened: false

    signal answered(bool open)

    function answer(open) {
        if (decided)
            return
        decided = true
        opened = open
        answered(open)
    }

    width: 420
    height: 170
    visible: true
    flags: Qt.Dialog | Qt.WindowStaysOnTopHint
    title: "Nabri待办清单"
    color: Theme.background
    font.pixelSize: 16

    onClosing: answer(false)

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 20

        Text {
            objectName: "lockQuestion"
            Layout.fillWidth: true
            text: "这份列表似乎正在 " + window.computer + " 上使用。仍然打开？"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.text
        }

        Item {
            Layout.fillHeight: true
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 10

            StyledButton {
                objectName: "lockOpenButton"
                kind: "text"
                label: "打开"
                focusPolicy: Qt.StrongFocus
                topPadding: 5
                bottomPadding: 5
                onClicked: window.answer(true)
                Keys.onEscapePressed: window.answer(false)
            }

            StyledButton {
                objectName: "lockQuitButton"
                kind: "primary"
                label: "退出"
                focusPolicy: Qt.StrongFocus
                topPadding: 5
                bottomPadding: 5
                focus: true
                onClicked: window.answer(false)
                Keys.onEscapePressed: window.answer(false)
            }
        }
    }
}
