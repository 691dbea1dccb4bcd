import QtQuick
import QtQuick.Controls.Basic as Basic
import Nabri

Basic.ApplicationWindow {
    id: window

    required property Controller controller

    // The first size; the shell shrinks it to fit a small screen.
    width: 500
    height: 800
    // Narrower, the rows' text and the count line would be a word a line;
    // lower, the list would have no room under the input and the filters.
    minimumWidth: 360
    minimumHeight: 280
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

    Binding {
        target: Theme
        property: "dark"
        value: window.controller.darkTheme
    }

    LoadingScreen {
        anchors.fill: parent
        visible: window.controller.screen === AppScreen.Loading
    }

    // The dialogs replace the main screen rather than covering it: the
    // controller names the one screen shown. A hidden screen is disabled as well: an invisible item keeps the keyboard
    // focus, and keys typed into a dialog must not reach the new-task input or
    // a row editor behind it. A dialog takes the focus when it opens; closing
    // it hands the focus back to the new-task input, or for the schedule
    // editor to the row editor it came from (the controller asks for that).
    MainScreen {
        objectName: "mainScreen"
        anchors.fill: parent
        controller: window.controller
        visible: window.controller.screen === AppScreen.Main
        enabled: visible
    }

    DialogFrame {
        objectName: "themeDialog"
        anchors.fill: parent
        visible: window.controller.screen === AppScreen.Theme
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
        visible: window.controller.screen === AppScreen.Donation
        enabled: visible
        // Once the frame takes input, so the focus keeps its reason.
        onEnabledChanged: if (enabled) donationPanel.takeFocus()
        DonationPanel {
            id: donationPanel
            controller: window.controller
        }
    }

    DialogFrame {
        objectName: "scheduleDialog"
        anchors.fill: parent
        visible: window.controller.screen === AppScreen.ScheduleEditor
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
