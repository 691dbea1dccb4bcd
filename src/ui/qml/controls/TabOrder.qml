import QtQuick

// The keyboard's way through the parts of a screen, where Qt's own order
// (the order items were made in) is not the reading order: a list makes its
// rows as they scroll into view, and a notice shown under the input is read
// after the filters. Each part hands Tab on at its ends with pass(). A part
// is an item Tab stops at, or an item with focusEnd(last, reason), which
// focuses its first or last control and says whether it had one. The order
// wraps around, as Qt's does.
QtObject {
    property var parts: []

    function pass(from, forward) {
        const count = parts.length
        const at = parts.indexOf(from)
        for (let step = 1; step <= count; ++step) {
            const part = parts[((at + (forward ? step : -step)) % count + count) % count]
            if (enter(part, !forward))
                return
        }
    }

    function enter(part, last) {
        const reason = last ? Qt.BacktabFocusReason : Qt.TabFocusReason
        if (typeof part.focusEnd === "function")
            return part.focusEnd(last, reason)
        if (!part.visible || !part.enabled)
            return false
        part.forceActiveFocus(reason)
        return true
    }
}
