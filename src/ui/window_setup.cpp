#include "ui/window_setup.hpp"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

#include "platform/windows.hpp"
#ifdef Q_OS_WIN
// windows.h first: dwmapi.h relies on its types.
#include <dwmapi.h>
#endif

namespace nabri {
namespace {
// Logical pixels; Windows 10 and 11 draw 31 at 100 %, GNOME and KDE about 37.
constexpr int kUsualTitleBarHeight = 40;

QByteArray read_resource(const char* path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}
}  // namespace

bool register_icon_font() {
    const QByteArray font = read_resource(":/nabri/assets/nabri-icons.ttf");
    return !font.isEmpty() && QFontDatabase::addApplicationFontFromData(font) >= 0;
}

QByteArray embedded_window_icon() { return read_resource(":/nabri/assets/nabri-icon.png"); }

QImage decode_window_icon(const QByteArray& png) {
    QImage image;
    if (!image.loadFromData(png, "PNG")) return {};
    image = image.convertToFormat(QImage::Format_RGBA8888);
    const qsizetype expected = qsizetype{image.width()} * image.height() * 4;
    if (image.isNull() || image.sizeInBytes() % 4 != 0 || image.sizeInBytes() != expected) return {};
    return image;
}

void center_on_primary_screen(QWindow* window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (window == nullptr || screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    window->setPosition(area.x() + (area.width() - window->width()) / 2,
                        area.y() + (area.height() - window->height()) / 2);
}

QRect initial_window_geometry(const QRect& available, const QMargins& frame, QSize wanted) {
    const int width = std::max(1, std::min(wanted.width(), available.width() - frame.left() - frame.right()));
    const int height = std::max(1, std::min(wanted.height(), available.height() - frame.top() - frame.bottom()));
    const int outer_width = width + frame.left() + frame.right();
    const int outer_height = height + frame.top() + frame.bottom();
    return {available.x() + (available.width() - outer_width) / 2 + frame.left(),
            available.y() + (available.height() - outer_height) / 2 + frame.top(), width, height};
}

void fit_to_primary_screen(QWindow* window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (window == nullptr || screen == nullptr) return;
    QMargins frame = window->frameMargins();
    // Some systems tell the frame only once the window is on screen (X11
    // window managers add it afterwards): allow for a usual title bar then.
    const bool decorated = !window->flags().testFlag(Qt::FramelessWindowHint);
    if (decorated && frame.isNull()) frame = QMargins(0, kUsualTitleBarHeight, 0, 0);
    window->setGeometry(initial_window_geometry(screen->availableGeometry(), frame));
}

void use_dark_frame(QWindow* window, bool dark) {
#ifdef Q_OS_WIN
    if (window == nullptr) return;
    // winId() on a window whose native window could not be made would crash;
    // without one there is no frame to colour.
    if (window->handle() == nullptr) window->create();
    if (window->handle() == nullptr) return;
    const BOOL value = dark ? TRUE : FALSE;
    const auto hwnd = reinterpret_cast<HWND>(window->winId());
    // DWMWA_USE_IMMERSIVE_DARK_MODE is 20 from Windows 10 20H1 on, 19 before.
    if (FAILED(DwmSetWindowAttribute(hwnd, 20, &value, sizeof(value)))) {
        DwmSetWindowAttribute(hwnd, 19, &value, sizeof(value));
    }
#else
    Q_UNUSED(window);
    Q_UNUSED(dark);
#endif
}

}  // namespace nabri
