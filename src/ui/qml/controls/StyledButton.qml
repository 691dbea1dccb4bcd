import QtQuick
import QtQuick.Controls.Basic as Basic
import Nabri

// The three button looks of the interface: "primary" (filled with the
// primary colour), "text" (no background, 80 % opacity while hovered) and
// "danger" (filled with the danger colour). Shows either a label or an icon.
Basic.Button {
    id: button

    property string kind: "text"
    property int codePoint: 0
    property int iconSize: 16
    property string label: ""

    padding: 10
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    font.pixelSize: 16
    Accessible.name: label

    readonly property color foreground: kind === "primary" ? Theme.onPrimary
                                      : kind === "danger" ? Theme.onDanger : Theme.text

    contentItem: Item {
        implicitWidth: button.codePoint !== 0 ? glyph.width : caption.implicitWidth
        implicitHeight: button.codePoint !== 0 ? glyph.implicitHeight : caption.implicitHeight
        opacity: button.kind === "text" && button.hovered ? 0.8 : 1.0

        Icon {
            id: glyph
            visible: button.codePoint !== 0
            anchors.centerIn: parent
            codePoint: button.codePoint
            font.pixelSize: button.iconSize
            color: button.foreground
        }
        Text {
            id: caption
            visible: button.codePoint === 0
            anchors.centerIn: parent
            text: button.label
            font: button.font
            color: button.foreground
            horizontalAlignment: Text.AlignHCenter
        }
    }

    background: Rectangle {
        implicitWidth: 0
        implicitHeight: 0
        radius: 4
        visible: button.kind !== "text"
        color: {
            const base = button.kind === "danger" ? Theme.danger : Theme.primary
            const hovered = button.kind === "danger" ? Theme.dangerHovered : Theme.primaryHovered
            if (button.down) return Qt.darker(base, 1.15)
            return button.hovered ? hovered : base
        }
    }
}
