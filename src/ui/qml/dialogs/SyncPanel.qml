import QtQuick
import QtQuick.Layouts
import Nabri

// The 同步 section of the dialog behind the cog: the server's address, the
// user name and the password, then 连接; the lists found, to pick one or
// make one; once connected, the list's name with 立即同步 and 断开. What
// went wrong is said under the fields. The password goes straight to the
// controller when 连接 is pressed and leaves the field once connected or
// when the dialog closes.
ColumnLayout {
    id: section

    required property Controller controller
    readonly property int step: controller.syncStep
    readonly property bool connected: step === SyncStep.Connected

    Layout.fillWidth: true
    spacing: 8

    function connect() {
        section.controller.connectSync(addressField.text, userField.text, passwordField.text)
    }

    // Whether the keyboard was last in this section: a control of it, or
    // nowhere in particular since (a control that goes hands the keyboard
    // back to what holds it), so a new step may move it on.
    property bool keyboardHere: false
    readonly property Item keyboardItem: Window.activeFocusItem

    function contains(item) {
        for (let at = item; at; at = at.parent) {
            if (at === section)
                return true
        }
        return false
    }

    function holds(item) {
        for (let at = section.parent; at; at = at.parent) {
            if (at === item)
                return true
        }
        return false
    }

    onKeyboardItemChanged: {
        if (contains(keyboardItem))
            keyboardHere = true
        else if (keyboardItem !== null && !holds(keyboardItem))
            keyboardHere = false
    }

    // Each step hands the keyboard to what comes next, when it was here:
    // a control that goes must not keep it.
    function stepTaken() {
        if (!visible || !keyboardHere)
            return
        if (step === SyncStep.Choosing) {
            const first = lists.itemAt(0)
            if (first !== null)
                first.forceActiveFocus(Qt.TabFocusReason)
            else
                createButton.forceActiveFocus(Qt.TabFocusReason)
        } else if (step === SyncStep.Connected) {
            syncNowButton.forceActiveFocus(Qt.TabFocusReason)
        } else if (step === SyncStep.Failed && trustButton.visible) {
            trustButton.forceActiveFocus(Qt.TabFocusReason)
        } else if (step === SyncStep.NotConnected || step === SyncStep.Failed) {
            addressField.forceActiveFocus(Qt.TabFocusReason)
        }
    }

    onStepChanged: {
        if (step === SyncStep.Connected)
            passwordField.clear()
        // Once the new step's controls are made and shown.
        stepTimer.restart()
    }

    Timer {
        id: stepTimer
        interval: 0
        onTriggered: section.stepTaken()
    }
    onVisibleChanged: if (!visible) passwordField.clear()

    SpokenText {
        objectName: "syncHeading"
        text: "同步"
        font.pixelSize: 16
        font.bold: true
        color: Theme.text
        Accessible.role: Accessible.Heading
    }

    // The fields, each with its name beside it; the field carries the name
    // for screen readers, so the label is not read again.
    GridLayout {
        objectName: "syncFields"
        Layout.fillWidth: true
        visible: !section.connected
        columns: 2
        columnSpacing: 10
        rowSpacing: 8

        Text {
            text: "服务器地址"
            color: Theme.text
            font.pixelSize: 14
            Accessible.ignored: true
        }
        InputField {
            id: addressField
            objectName: "syncAddressField"
            Layout.fillWidth: true
            Layout.minimumWidth: 100
            controller: section.controller
            padding: 5
            font.pixelSize: 14
            text: section.controller.syncAddress
            placeholderText: "https://…"
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            Accessible.name: "服务器地址"
            onTextEdited: section.controller.editSyncFields(text, userField.text)
            onAccepted: section.connect()
        }

        Text {
            text: "用户名"
            color: Theme.text
            font.pixelSize: 14
            Accessible.ignored: true
        }
        InputField {
            id: userField
            objectName: "syncUserField"
            Layout.fillWidth: true
            Layout.minimumWidth: 100
            controller: section.controller
            padding: 5
            font.pixelSize: 14
            text: section.controller.syncUser
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            Accessible.name: "用户名"
            onTextEdited: section.controller.editSyncFields(addressField.text, text)
            onAccepted: section.connect()
        }

        Text {
            text: "密码"
            color: Theme.text
            font.pixelSize: 14
            Accessible.ignored: true
        }
        InputField {
            id: passwordField
            objectName: "syncPasswordField"
            Layout.fillWidth: true
            Layout.minimumWidth: 100
            controller: section.controller
            padding: 5
            font.pixelSize: 14
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
            Accessible.name: "密码"
            onAccepted: section.connect()
        }
    }

    SpokenText {
        objectName: "syncUnencrypted"
        Layout.fillWidth: true
        visible: section.controller.syncUnencrypted
        text: "连接未加密"
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: Theme.dangerText
    }

    StyledButton {
        id: connectButton
        objectName: "syncConnectButton"
        kind: StyledButton.Primary
        label: "连接"
        visible: !section.connected
        focusPolicy: Qt.StrongFocus
        topPadding: 4
        bottomPadding: 4
        onClicked: section.connect()
    }

    // Where connecting stands: looking, the lists to pick from, connected.
    SpokenText {
        objectName: "syncNote"
        Layout.fillWidth: true
        visible: text.length > 0
        text: section.controller.syncNote
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: Theme.text
    }

    Flow {
        objectName: "syncLists"
        Layout.fillWidth: true
        visible: section.step === SyncStep.Choosing
        spacing: 8

        Repeater {
            id: lists
            model: section.controller.syncLists

            // qmllint disable unqualified
            // (Qt 6.4's qmllint does not see the enclosing file's ids from a delegate.)
            StyledButton {
                required property int index
                required property string modelData
                objectName: "syncListButton"
                kind: StyledButton.Primary
                label: modelData
                enabled: !section.controller.syncCreating
                focusPolicy: Qt.StrongFocus
                topPadding: 4
                bottomPadding: 4
                onClicked: section.controller.pickSyncList(index)
            }
            // qmllint enable unqualified
        }

        StyledButton {
            id: createButton
            objectName: "syncCreateButton"
            kind: StyledButton.Text
            label: "新建列表"
            enabled: !section.controller.syncCreating
            focusPolicy: Qt.StrongFocus
            topPadding: 4
            bottomPadding: 4
            onClicked: section.controller.createSyncList()
        }
    }

    // What went wrong; for a certificate, its fingerprint and the choice to trust it.
    Text {
        objectName: "syncProblem"
        Layout.fillWidth: true
        visible: text.length > 0
        text: section.controller.syncProblem
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: Theme.dangerText
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
        Accessible.ignored: !visible
    }

    SpokenText {
        objectName: "syncFingerprint"
        Layout.fillWidth: true
        visible: section.controller.syncFingerprint !== ""
        text: "SHA-256：" + section.controller.syncFingerprint
        wrapMode: Text.WrapAnywhere
        font.pixelSize: 13
        font.family: "monospace"
        color: Theme.text
    }

    StyledButton {
        id: trustButton
        objectName: "syncTrustButton"
        kind: StyledButton.Danger
        label: "仍然信任此证书"
        visible: section.controller.syncFingerprint !== ""
        focusPolicy: Qt.StrongFocus
        topPadding: 4
        bottomPadding: 4
        onClicked: section.controller.trustCertificate()
    }

    // Connected: how the last sync went, and the two buttons.
    SpokenText {
        objectName: "syncDialogStatus"
        Layout.fillWidth: true
        visible: section.connected && text.length > 0
        text: section.controller.syncStatus
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: section.controller.syncFailed ? Theme.dangerText : Theme.muted
    }

    SpokenText {
        objectName: "syncPasswordNote"
        Layout.fillWidth: true
        visible: section.connected && section.controller.syncPasswordUnstored
        text: "没有可用的系统密码存储，密码只保留到程序退出。"
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: Theme.muted
    }

    Flow {
        Layout.fillWidth: true
        visible: section.connected
        spacing: 8

        StyledButton {
            id: syncNowButton
            objectName: "syncNowButton"
            kind: StyledButton.Primary
            label: "立即同步"
            focusPolicy: Qt.StrongFocus
            topPadding: 4
            bottomPadding: 4
            onClicked: section.controller.syncNow()
        }
        StyledButton {
            objectName: "syncDisconnectButton"
            kind: StyledButton.Text
            label: "断开"
            focusPolicy: Qt.StrongFocus
            topPadding: 4
            bottomPadding: 4
            onClicked: section.controller.disconnectSync()
        }
    }
}
