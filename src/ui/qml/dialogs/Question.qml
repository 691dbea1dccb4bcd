import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Nabri

// A question asked in a small window of its own, modal to the program: before
// a list whose lock holder does not answer opens (no main window yet), and
// when the write made on closing fails (the main window waits behind it).
// The safer answer has the focus; closing the window or Escape is the reject
// answer. It takes the list's theme when there is one.
Basic.ApplicationWindow {
    id: window

    required property string question
    required property string acceptLabel
    required property string rejectLabel
    required property bool acceptIsDefault
    property int theme: AppTheme.Light
    property bool dark: false
    property bool decided: false
    property bool accepted: false

    signal answered(bool accept)

    function answer(accept) {
        if (decided)
            return
        decided = true
        accepted = accept
        answered(accept)
    }

    modality: Qt.ApplicationModal
    width: 420
    height: 170
    visible: true
    flags: Qt.Dialog | Qt.WindowStaysOnTopHint
    title: "Nabri待办清单"
    color: Theme.background
    font.pixelSize: 16

    onClosing: answer(false)

    Binding {
        target: Theme
        property: "selected"
        value: window.theme
    }

    Binding {
        target: Theme
        property: "dark"
        value: window.dark
    }

    // The window's own edge. Where no window manager frames it, the main
    // window shows right up to it in the same colour, and a row cut off
    // under the buttons would read as part of the question.
    Rectangle {
        objectName: "questionEdge"
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: Theme.strong
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 20

        SpokenText {
            objectName: "questionText"
            Layout.fillWidth: true
            text: window.question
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
                objectName: "questionAccept"
                kind: window.acceptIsDefault ? StyledButton.Primary : StyledButton.Text
                label: window.acceptLabel
                focusPolicy: Qt.StrongFocus
                topPadding: 5
                bottomPadding: 5
                focus: window.acceptIsDefault
                onClicked: window.answer(true)
                Keys.onEscapePressed: window.answer(false)
            }

            StyledButton {
                objectName: "questionReject"
                kind: window.acceptIsDefault ? StyledButton.Text : StyledButton.Primary
                label: window.rejectLabel
                focusPolicy: Qt.StrongFocus
                topPadding: 5
                bottomPadding: 5
                focus: !window.acceptIsDefault
                onClicked: window.answer(false)
                Keys.onEscapePressed: window.answer(false)
            }
        }
    }
}
