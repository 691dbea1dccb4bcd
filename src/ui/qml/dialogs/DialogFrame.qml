import QtQuick
import QtQuick.Layouts

// A full-window column: a zero-height translucent strip, then the panel, so
// the panel sits 20 below the top edge, centred horizontally. A window too
// short for the panel (a small screen at a high scale) scrolls it, and
// keeps the control that has the keyboard in view.
Item {
    id: frame

    default property alias panel: column.data

    Flickable {
        id: view
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // The panel is laid out after it takes the focus, and again when
        // the window changes size.
        onContentHeightChanged: frame.reveal()
        onHeightChanged: frame.reveal()

        ColumnLayout {
            id: column
            width: view.width
            height: view.contentHeight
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

    readonly property Item keyboardItem: Window.activeFocusItem

    function inside(item) {
        for (let at = item; at; at = at.parent) {
            if (at === column)
                return true
        }
        return false
    }

    onKeyboardItemChanged: reveal()

    // The layout places the control after it took the focus.
    Connections {
        target: frame.keyboardItem
        function onYChanged() {
            frame.reveal()
        }
    }

    function reveal() {
        const item = keyboardItem
        if (!visible || !inside(item))
            return
        const box = item.mapToItem(column, 0, 0, item.width, item.height)
        const margin = 10
        let y = view.contentY
        if (box.y + box.height + margin > y + view.height)
            y = box.y + box.height + margin - view.height
        if (box.y - margin < y)
            y = box.y - margin
        view.contentY = Math.max(0, Math.min(y, view.contentHeight - view.height))
    }
}
