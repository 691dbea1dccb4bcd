pragma Singleton
import QtQuick
import Nabri

// The four palettes and the shades derived from them. `selected` and `dark`
// follow the controller's theme (light while loading).
QtObject {
    id: theme

    property int selected: AppTheme.Light
    property bool dark: false

    readonly property var palettes: ({
        // 浅色
        [AppTheme.Light]: { background: "#ffffff", text: "#000000", primary: "#5e7ce2", success: "#12664f", danger: "#c3423f" },
        // 深色
        [AppTheme.Dark]: { background: "#202225", text: "#e6e6e6", primary: "#5e7ce2", success: "#12664f", danger: "#c3423f" },
        // 卡布奇诺抹茶 (Catppuccin Mocha: base, text, blue, green, red)
        [AppTheme.CatppuccinMocha]: { background: "#1e1e2e", text: "#cdd6f4", primary: "#89b4fa", success: "#a6e3a1", danger: "#f38ba8" },
        // 锈色 (Ferra: bg, blush, mist, sage, ember)
        [AppTheme.Ferra]: { background: "#2b292d", text: "#fecdb2", primary: "#d1d1e0", success: "#b1b695", danger: "#e06b75" }
    })

    readonly property var current: palettes[selected] || palettes[AppTheme.Light]

    readonly property color background: current.background
    readonly property color text: current.text
    readonly property color primary: current.primary
    readonly property color success: current.success
    readonly property color danger: current.danger

    // Background shades pulled towards the text colour.
    readonly property color weak: mix(background, text, 0.15)
    readonly property color strong: mix(background, text, 0.40)
    // Inks for text that carries information: muted lines (summaries, hints,
    // notes) and the danger colour as text reach 4.5:1 on the background;
    // placeholders, which only hint, 3:1.
    readonly property color muted: legible(strong, 4.5, drawnCoverage)
    readonly property color placeholder: legible(strong, 3, drawnCoverage)
    readonly property color dangerText: legible(danger, 4.5, drawnCoverage)
    // The focus ring, a line around a control on the background: 3:1.
    readonly property color focusRing: legible(primary, 3)

    // Text and glyphs on a filled button. (A property named on + capital
    // letter would be read as a signal handler and never bind.)
    readonly property color primaryInk: readableOn(primary)
    readonly property color dangerInk: readableOn(danger)
    readonly property color primaryHovered: dark ? Qt.lighter(primary, 1.1) : Qt.darker(primary, 1.08)
    readonly property color dangerHovered: dark ? Qt.lighter(danger, 1.1) : Qt.darker(danger, 1.08)
    readonly property color selection: Qt.rgba(primary.r, primary.g, primary.b, 0.35)

    function mix(a, b, t) {
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1)
    }

    function luminance(c) {
        function channel(v) { return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4) }
        return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b)
    }

    function contrast(a, b) {
        const la = luminance(a)
        const lb = luminance(b)
        return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
    }

    // Antialiasing never lays the full ink on the thin strokes of small
    // Chinese text: at 14 px the strongest pixel of a short line such as 工作日
    // carries about 97 % of it. Text inks are chosen so that even 90 % of them
    // over the background reads at the wanted ratio.
    readonly property real drawnCoverage: 0.9

    // `ink` when `coverage` of it over the background reads at `ratio`; else
    // the first colour on the way from it to the text colour that does, with
    // a little to spare for the rounding to whole channel values.
    function legible(ink, ratio, coverage = 1) {
        const wanted = ratio + 0.05
        const reads = c => contrast(mix(background, c, coverage), background) >= wanted
        if (reads(ink))
            return ink
        let low = 0
        let high = 1
        for (let i = 0; i < 16; ++i) {
            const middle = (low + high) / 2
            if (reads(mix(ink, text, middle)))
                high = middle
            else
                low = middle
        }
        return mix(ink, text, high)
    }

    // Black or white, whichever reads better on the given fill.
    function readableOn(fill) {
        const l = luminance(fill)
        return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? "#000000" : "#ffffff"
    }
}
