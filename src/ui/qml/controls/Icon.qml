import QtQuick

// One glyph of the icon font in a cell 20 wide; the caller sets the size.
Text {
    property int codePoint: 0x2B

    text: String.fromCodePoint(codePoint)
    font.family: "nabri-icons"
    font.weight: Font.Normal
    font.italic: false
    textFormat: Text.PlainText
    width: 20
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    lineHeight: 1.3
    renderType: Text.QtRendering
    Accessible.ignored: true
}
