#pragma once

// The program's icon in the notification area while it runs, with the menu
// "显示窗口" and "退出"; a click on it asks for the window too. Notes and
// notifications go out through it (showMessage). Needs a QApplication.

#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

namespace nabri {

class Tray : public QObject {
    Q_OBJECT

public:
    explicit Tray(QObject* parent = nullptr);

    // Whether the system shows icons in a notification area now. Without one
    // a hidden window could not be brought back.
    static bool available();

    void show();
    // A note from the icon: a balloon on Windows (a toast on 10 and 11), a
    // desktop notification elsewhere.
    void showMessage(const QString& title, const QString& text);
    // The same, and a click on this note runs `clicked` (a later note replaces it).
    void showNote(const QString& title, const QString& text, std::function<void()> clicked);

    QMenu& menu() { return menu_; }

signals:
    // A click on the icon, or "显示窗口".
    void windowRequested();
    // "退出": the real exit.
    void quitRequested();
    // The person clicked the last note shown.
    void messageClicked();

private:
    QMenu menu_;
    QSystemTrayIcon icon_;
    std::function<void()> clicked_;  // what a click on the last note does
};

}  // namespace nabri
