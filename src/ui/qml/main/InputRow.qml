import QtQuick
import QtQuick.Layouts
import Nabri

RowLayout {
    id: row

    required property Controller controller

    // Tab past the cog, or Shift+Tab before the input, leaves the row.
    signal tabbedPast(bool forward)

    function focusEnd(last, reason) {
        if (last)
            themeButton.forceActiveFocus(reason)
        else
            input.forceActiveFocus(reason)
        return true
    }

    spacing: 10

    InputField {
        id: input
        objectName: "newTaskInput"
        Layout.fillWidth: true
        controller: row.controller
        focusTarget: FocusTarget.NewTask
        placeholderText: "新任务..."
        text: row.controller.inputValue
        padding: 15
        font.pixelSize: 24
        horizontalAlignment: Text.AlignHCenter
        Accessible.name: "新任务"
        Keys.onBacktabPressed: row.tabbedPast(false)
        onTextEdited: row.controller.changeInput(text)
        onAccepted: row.controller.createTask()
    }

    StyledButton {
        objectName: "donationButton"
        kind: StyledButton.Text
        codePoint: 0xF164
        iconSize: 24
        focusPolicy: Qt.TabFocus
        Accessible.name: "捐赠支持"
        onClicked: row.controller.openDonationDialog()
    }

    StyledButton {
        id: themeButton
        objectName: "themeButton"
        kind: StyledButton.Text
        codePoint: 0x2699
        iconSize: 24
        focusPolicy: Qt.TabFocus
        Accessible.name: "主题设置"
        Keys.onTabPressed: row.tabbedPast(true)
        onClicked: row.controller.openThemeDialog()
    }
}
