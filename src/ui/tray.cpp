#include "ui/tray.hpp"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>

#include <utility>

namespace nabri {

Tray::Tray(QObject* parent) : QObject(parent) {
    QAction* show_window = menu_.addAction(QStringLiteral("显示窗口"));
    show_window->setObjectName(QStringLiteral("trayShowWindow"));
    QAction* quit = menu_.addAction(QStringLiteral("退出"));
    quit->setObjectName(QStringLiteral("trayQuit"));
    connect(show_window, &QAction::triggered, this, &Tray::windowRequested);
    connect(quit, &QAction::triggered, this, &Tray::quitRequested);

    icon_.setIcon(QGuiApplication::windowIcon());
    icon_.setToolTip(QStringLiteral("Nabri待办清单"));
    icon_.setContextMenu(&menu_);
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) emit windowRequested();
    });
    connect(&icon_, &QSystemTrayIcon::messageClicked, this, [this] {
        if (clicked_) clicked_();
        emit messageClicked();
    });
}

bool Tray::available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void Tray::show() {
    // On X11 the icon waits for a notification area that comes later (the
    // panel may start after a program started at log-on). Elsewhere one that
    // is not there now is not watched for: Qt would only complain that the
    // platform cannot tell (the offscreen platform, say).
    if (available() || QGuiApplication::platformName() == QLatin1String("xcb")) icon_.show();
}

void Tray::showMessage(const QString& title, const QString& text) { showNote(title, text, {}); }

void Tray::showNote(const QString& title, const QString& text, std::function<void()> clicked) {
    clicked_ = std::move(clicked);
    icon_.showMessage(title, text, QGuiApplication::windowIcon());
}

}  // namespace nabri
