import QtQuick
import QtQuick.Layouts
import Nabri

ColumnLayout {
    id: panel

    required property Controller controller

    // A keyboard reason: the ring shows where Space and Enter go.
    function takeFocus() {
        okButton.forceActiveFocus(Qt.TabFocusReason)
    }

    Layout.alignment: Qt.AlignHCenter | Qt.AlignTop
    Layout.maximumWidth: parent ? parent.width - 40 : implicitWidth
    Layout.fillHeight: true
    Layout.margins: 20
    spacing: 15

    // Escape leaves the dialog as 确定 does (an open theme menu takes it first).
    Keys.onEscapePressed: panel.controller.closeDonationDialog()

    // Read out by screen readers as they stand.
    Repeater {
        model: ["如果您喜欢我们的作品，可以捐赠来支持我们",
            "我们会更积极的动力改进升级软件,做出更多更好的软件",
            "感谢您的捐助，谢谢！"]

        SpokenText {
            required property string modelData
            Layout.fillWidth: true
            text: modelData
            font.pixelSize: 16
            color: Theme.text
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }

    // Two 200 × 200 pictures from the image directory; a missing or broken
    // file leaves its area empty. Side by side, smaller where the window is
    // too narrow for both.
    Row {
        id: pictures
        readonly property real side: Math.min(200, (panel.Layout.maximumWidth - leftPadding - rightPadding) / 2)
        Layout.alignment: Qt.AlignHCenter
        padding: 10
        spacing: 0

        Picture {
            objectName: "firstPicture"
            width: pictures.side
            height: pictures.side
            source: panel.controller.firstPicture
        }
        Picture {
            objectName: "secondPicture"
            width: pictures.side
            height: pictures.side
            source: panel.controller.secondPicture
        }
    }

    StyledButton {
        id: okButton
        objectName: "donationOkButton"
        Layout.alignment: Qt.AlignHCenter
        kind: StyledButton.Primary
        label: "确定"
        focusPolicy: Qt.StrongFocus
        topPadding: 5
        bottomPadding: 5
        leftPadding: 10
        rightPadding: 10
        onClicked: panel.controller.closeDonationDialog()
    }

    Item {
        Layout.fillHeight: true
    }
}
