#pragma once

// Tells the person of reminders that fired, outside the window.
//
// On Linux: a desktop notification through org.freedesktop.Notifications on
// the session bus, with the actions "完成" and "稍后提醒"; a click on its body
// asks for the task's row. Every call is asynchronous: a slow or absent
// notification server never holds up the window. Where no server answers,
// and on Windows (or wherever Qt has no D-Bus), the tray icon's note
// (QSystemTrayIcon::showMessage) tells instead, and a click on it asks for
// the row.

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <vector>

#include "core/app.hpp"

class QEventLoop;

namespace nabri {

class Tray;

class Notifier : public QObject {
    Q_OBJECT

public:
    struct Actions {
        // 完成 and 稍后提醒: msg::ReminderDone and msg::ReminderSnoozed, one for
        // each task of the notification.
        std::function<void(Message)> dispatch;
        // A click on the notification: the window comes up with that task's row.
        std::function<void(const Uuid& task)> show_task;
    };

    // `tray` tells where no notification server does; it may be null, and
    // must outlive the notifier otherwise.
    Notifier(Tray* tray, Actions actions, QObject* parent = nullptr);

    // One notification for all of them.
    void show(const std::vector<FiredReminder>& reminders);

    // At the program's end: the notifications it shows go, since nothing is
    // left to answer their buttons (on Windows the tray's note goes with the
    // icon), and one still under way is not sent or goes once its id is back.
    // Waits at most a second in all for a server that does not answer.
    void close_shown();

    // How many of its notifications the server shows, as far as the
    // notifier knows: sent, their ids back, not yet answered or closed.
    std::size_t showing() const { return shown_.size(); }

    // Whether notifications go to a notification server on D-Bus at all
    // (this build has QtDBus and a session bus answers); else to the tray.
    bool uses_dbus() const;

private Q_SLOTS:
    // The notification server's signals (by name: QtDBus connects no functors).
    void actionInvoked(uint id, const QString& key);
    void notificationClosed(uint id, uint reason);

private:
    void notify(const QString& title, const QString& text, std::vector<Uuid> tasks);
    void show_in_tray(const QString& title, const QString& text, const std::vector<Uuid>& tasks);

    // One notification under way is done: sent and its id back, shown in the
    // tray instead, or dropped at the end.
    void settled();

    Tray* tray_;
    Actions actions_;
    // The notifications the server shows, by its id: their tasks.
    std::map<uint, std::vector<Uuid>> shown_;
    // Asked for, with no id back yet.
    int under_way_ = 0;
    bool ending_ = false;
    // While the end waits for those under way.
    QEventLoop* waiting_ = nullptr;
};

}  // namespace nabri
