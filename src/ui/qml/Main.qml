import QtQuick
import QtQuick.Controls.Basic as Basic
import Nabri

Basic.ApplicationWindow {
    id: window

    required property Controller controller

    width: 500
    height: 800
    visible: true
    flags: Qt.Window | Qt.WindowStaysOnTopHint
    title: controller.title
    color: Theme.background
    font.pixelSize: 16

    Binding {
        target: Theme
        property: "selected"
        value: window.controller.theme
    }

    LoadingScreen {
        anchors.fill: parent
        visible: window.controller.loading
    }

    // The dialogs replace the main screen rather than covering it; the theme
    // dialog wins over the donation dialog, and both over the schedule editor.
    // A hidden screen is disabled as well: an invisible item keeps the keyboard
    // focus, and keys typed into a dialog must not reach the new-task input or
    // a row editor behind it. A dialog takes the focus when it opens; closing
    // it hands the focus back to the new-task input, or for the schedule
    // editor to the row editor it came from (the controller asks for that).
    MainScreen {
        objectName: "mainScreen"
        anchors.fill: parent
        controller: window.controller
        visible: !window.controller.loading && !window.controller.showThemeDialog
                 && !window.controller.showDonationDialog && !window.controller.showScheduleEditor
        enabled: visible
    }

    DialogFrame {
        objectName: "themeDialog"
        anchors.fill: parent
        visible: !window.controller.loading && window.controller.showThemeDialog
        enabled: visible
        onVisibleChanged: if (visible) themePanel.takeFocus()
        ThemePanel {
            id: themePanel
            controller: window.controller
        }
    }

    DialogFrame {
        objectName: "donationDialog"
        anchors.fill: parent
        visible: !window.controller.loading && !window.controller.showThemeDialog
                 && window.controller.showDonationDialog
        enabled: visible
        onVisibleChanged: if (visible) donationPanel.takeFocus()
        DonationPanel {
            id: donationPanel
            controller: window.controller
        }
    }

    DialogFrame {
        objectName: "scheduleDialog"
        anchors.fill: parent
        visible: !window.controller.loading && !window.controller.showThemeDialog
                 && !window.controller.showDonationDialog && window.controller.showScheduleEditor
        enabled: visible
        // Focus handed over once the frame takes input, so it keeps its
        // reason (a keyboard one: the ring shows where the keys go).
        onEnabledChanged: if (enabled) schedulePanel.takeFocus()
        SchedulePanel {
            id: schedulePanel
            controller: window.controller
        }
    }
}
