import QtQuick
import QtQuick.Layouts
import Nabri

ColumnLayout {
    id: panel

    required property Controller controller

    function takeFocus() {
        picker.takeFocus()
    }

    Layout.alignment: Qt.AlignHCenter | Qt.AlignTop
    Layout.fillWidth: true
    Layout.fillHeight: true
    Layout.margins: 20
    spacing: 15

    // Escape leaves the dialog as 确定 does (an open theme menu takes it first).
    Keys.onEscapePressed: panel.controller.closeThemeDialog()

    RowLayout {
        objectName: "themeSettingsRow"
        Layout.fillWidth: true
        spacing: 20

        Text {
            objectName: "themeLabel"
            text: "主题设置"
            font.pixelSize: 16
            color: Theme.text
        }

        ThemePicker {
            id: picker
            objectName: "themePicker"
            controller: panel.controller
        }

        // The row spans the panel; its two children stand at the start.
        Item {
            Layout.fillWidth: true
        }
    }

    StyledButton {
        objectName: "themeOkButton"
        Layout.alignment: Qt.AlignHCenter
        kind: StyledButton.Primary
        label: "确定"
        focusPolicy: Qt.StrongFocus
        topPadding: 5
        bottomPadding: 5
        leftPadding: 10
        rightPadding: 10
        onClicked: panel.controller.closeThemeDialog()
    }

    Item {
        Layout.fillHeight: true
    }
}
