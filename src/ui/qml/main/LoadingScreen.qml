import QtQuick
import Nabri

Item {
    SpokenText {
        anchors.centerIn: parent
        width: parent.width
        text: "Loading..."
        font.pixelSize: 50
        color: Theme.text
        horizontalAlignment: Text.AlignHCenter
    }
}
