import QtQuick
import QtQuick.Layouts

// A full-window column: a zero-height translucent strip, then the panel, so
// the panel sits 20 below the top edge, centred horizontally.
Item {
    id: frame

    default property alias panel: column.data

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 20

        Rectangle {
            objectName: "dialogStrip"
            Layout.fillWidth: true
            Layout.preferredHeight: 0
            color: Qt.rgba(1, 1, 1, 0.6)
            border.width: 0
            radius: 0
        }
    }
}
