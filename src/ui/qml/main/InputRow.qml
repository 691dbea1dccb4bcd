import QtQuick
import QtQuick.Layouts
import Nabri

RowLayout {
    id: row

    required property Controller controller

    spacing: 10

    InputField {
        objectName: "newTaskInput"
        Layout.fillWidth: true
        controller: row.controller
        focusTarget: FocusTarget.NewTask
        placeholderText: "新任务..."
        text: row.controller.inputValue
        padding: 15
        font.pixelSize: 24
        horizontalAlignment: Text.AlignHCenter
        onTextEdited: row.controller.changeInput(text)
        onAccepted: row.controller.createTask()
    }

    StyledButton {
        objectName: "donationButton"
        kind: StyledButton.Text
        codePoint: 0xF164
        iconSize: 24
        Accessible.name: "捐赠"
        onClicked: row.controller.openDonationDialog()
    }

    StyledButton {
        objectName: "themeButton"
        kind: StyledButton.Text
        codePoint: 0x2699
        iconSize: 24
        Accessible.name: "主题设置"
        onClicked: row.controller.openThemeDialog()
    }
}
