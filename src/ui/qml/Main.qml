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
        property: "index"
        value: window.controller.theme
    }

    LoadingScreen {
        anchors.fill: parent
        visible: window.controller.loading
    }

    // The dialogs replace the main screen rather than covering it; the theme
    // dialog wins when both flags are set.
    MainScreen {
        objectName: "mainScreen"
        anchors.fill: parent
        controller: window.controller
        visible: !window.controller.loading && !window.controller.showThemeDialog
                 && !window.controller.showDonationDialog
    }

    DialogFrame {
        objectName: "themeDialog"
        anchors.fill: parent
        visible: !window.controller.loading && window.controller.showThemeDialog
        ThemePanel {
            controller: window.controller
        }
    }

    DialogFrame {
        objectName: "donationDialog"
        anchors.fill: parent
        visible: !window.controller.loading && !window.controller.showThemeDialog
                 && window.controller.showDonationDialog
        DonationPanel {
            controller: window.controller
        }
    }
}
