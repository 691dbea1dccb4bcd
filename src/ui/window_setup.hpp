#pragma once

#include <QByteArray>
#include <QImage>
#include <QMargins>
#include <QRect>
#include <QSize>

class QWindow;

namespace nabri {

// Registers the embedded icon font; returns false when it does not load.
bool register_icon_font();

// Decodes the embedded window icon into RGBA pixels; a null image when the
// bytes do not decode to a whole width × height × 4 buffer.
QImage decode_window_icon(const QByteArray& png);
QByteArray embedded_window_icon();

// Centres the window on the primary screen's available area.
void center_on_primary_screen(QWindow* window);

// The main window's size before anything is laid out, in logical pixels.
inline constexpr QSize kInitialWindowSize{500, 800};

// Where the main window opens, as its inner rectangle: `wanted` where the
// window with its frame fits the available area (the screen less the
// taskbar), else shrunk until it does, so the title bar stays on the screen;
// centred either way.
QRect initial_window_geometry(const QRect& available, const QMargins& frame, QSize wanted = kInitialWindowSize);

// Gives the main window its initial geometry on the primary screen.
void fit_to_primary_screen(QWindow* window);

// Asks the system for dark or light window decorations (Windows 10 1809+;
// a no-op elsewhere).
void use_dark_frame(QWindow* window, bool dark);

}  // namespace nabri
