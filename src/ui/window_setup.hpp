#pragma once

#include <QByteArray>
#include <QImage>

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

// Asks the system for dark or light window decorations (Windows 10 1809+;
// a no-op elsewhere).
void use_dark_frame(QWindow* window, bool dark);

}  // namespace nabri
