/*
 * Sends a batch of fired reminders as one notification through a chain of asynchronous D-Bus
 * calls: GetCapabilities first, then Notify, whose reply brings the id under which the batch's
 * tasks are kept. The server's signals carry that id back, and the tasks found under it are shown,
 * completed or snoozed. Without a session bus, or when a call fails, the tray takes the batch
 * instead. A counter follows the batches between their first call and their outcome, so that the
 * end of the program can wait for ids still to come.
 */
#include "ui/notifier.hpp"

#include <QEventLoop>

#include <utility>

#include "core/version.hpp"
#include "texts/view_texts.hpp"
#include "ui/tray.hpp"

#ifdef NABRI_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#endif

namespace nabri {
namespace {

QString qstr(const std::string& text) { return QString::fromStdString(text); }

#ifdef NABRI_HAVE_DBUS
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDone = QStringLiteral("done");
const QString kSnooze = QStringLiteral("snooze");
// The server's name for a click on the notification's body.
const QString kDefault = QStringLiteral("default");
#endif

}  // namespace

Notifier::Notifier(Tray* tray, Actions actions, QObject* parent)
    : QObject(parent), tray_(tray), actions_(std::move(actions)) {
#ifdef NABRI_HAVE_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // The argument types in SLOT must match those of the D-Bus signal, since the connection is
        // made by signature at run time and a mismatch would still compile.
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(notificationClosed(uint, uint)));
    }
#endif
}

bool Notifier::uses_dbus() const {
#ifdef NABRI_HAVE_DBUS
    // Asked at each show(), so a lost bus connection turns later reminders to the tray.
    return QDBusConnection::sessionBus().isConnected();
#else
    return false;
#endif
}

void Notifier::show(const std::vector<FiredReminder>& reminders) {
    if (reminders.empty()) return;
    const view::ReminderNotification texts = view::reminder_notification(reminders);
    std::vector<Uuid> tasks;
    tasks.reserve(reminders.size());
    // The order is kept because a click opens the first task only: for reminders A, B and C it
    // asks for A, while a button acts on all three.
    for (const FiredReminder& reminder : reminders) tasks.push_back(reminder.notice.task);
    if (uses_dbus()) {
        notify(qstr(texts.title), qstr(texts.text), std::move(tasks));
    } else {
        show_in_tray(qstr(texts.title), qstr(texts.text), tasks);
    }
}

void Notifier::show_in_tray(const QString& title, const QString& text, const std::vector<Uuid>& tasks) {
    if (tray_ == nullptr) return;
    // front() needs at least one task, which the early return in show() ensures. The lambda keeps
    // its own copy of the id, as the click may come long after the list is gone.
    tray_->showNote(title, text, [this, task = tasks.front()] {
        if (actions_.show_task) actions_.show_task(task);
    });
}

void Notifier::notify(const QString& title, const QString& text, std::vector<Uuid> tasks) {
#ifdef NABRI_HAVE_DBUS
    if (ending_) return;
    // Raised once per batch. Each way out of the two replies below must call settled() exactly
    // once, or close_shown() would wait for nothing or stop too early.
    ++under_way_;
    // The body is markup where the server says so: a task's text is escaped
    // there, so that "<" or "&" in it shows as typed.
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto* asked = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    // With the notifier as context, the lambda does not run once the notifier is destroyed.
    connect(asked, &QDBusPendingCallWatcher::finished, this,
            [this, title, text, tasks = std::move(tasks)](QDBusPendingCallWatcher* call) mutable {
                call->deleteLater();
                const QDBusPendingReply<QStringList> capabilities = *call;
                if (ending_) {
                    // Shown now, it would go at once.
                    settled();
                    return;
                }
                if (capabilities.isError()) {
                    // No notification server answers on this bus.
                    show_in_tray(title, text, tasks);
                    settled();
                    return;
                }
                const bool markup = capabilities.value().contains(QStringLiteral("body-markup"));
                const QString appId = QString::fromUtf8(kAppId.data(), static_cast<qsizetype>(kAppId.size()));
                QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
                const QVariantMap hints{{QStringLiteral("desktop-entry"), appId},
                                        {QStringLiteral("category"), QStringLiteral("x-nabri.reminder")}};
                // Notify takes its arguments by position and exact type, hence uint{0} and int{0}.
                // The first zero asks for a new notification rather than replacing one; the
                // actions are pairs of key and label.
                notify << QStringLiteral("Nabri待办清单") << uint{0} << appId << title
                       << (markup ? text.toHtmlEscaped() : text)
                       << QStringList{kDefault, QStringLiteral("打开"), kDone, QStringLiteral("完成"), kSnooze,
                                      QStringLiteral("稍后提醒")}
                       << hints
                       // Stays until the person answers it, as a reminder should.
                       << int{0};
                auto* sent = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), this);
                connect(sent, &QDBusPendingCallWatcher::finished, this,
                        [this, title, text, tasks = std::move(tasks)](QDBusPendingCallWatcher* reply) mutable {
                            reply->deleteLater();
                            const QDBusPendingReply<uint> id = *reply;
                            if (id.isError()) {
                                show_in_tray(title, text, tasks);
                            } else {
                                // Stored even while the program is ending, and before settled():
                                // that call may end the wait in close_shown(), which then has to
                                // find this id to close it.
                                shown_[id.value()] = std::move(tasks);
                            }
                            settled();
                        });
            });
#else
    show_in_tray(title, text, tasks);
#endif
}

void Notifier::actionInvoked(uint id, const QString& key) {
#ifdef NABRI_HAVE_DBUS
    // The server's signals can also concern other programs' notifications, so an unknown id is
    // ignored.
    const auto found = shown_.find(id);
    if (found == shown_.end()) return;
    if (key == kDefault) {
        // The entry stays, so the buttons still work if the server leaves the notification open.
        if (actions_.show_task && !found->second.empty()) actions_.show_task(found->second.front());
        return;
    }
    if (key != kDone && key != kSnooze) return;
    // Answered once: the server closes it, and a second answer does nothing.
    const std::vector<Uuid> tasks = std::move(found->second);
    // Erased before dispatching, so the loop runs on its own list whatever a message leads to.
    shown_.erase(found);
    if (!actions_.dispatch) return;
    for (const Uuid& task : tasks) {
        if (key == kDone) {
            actions_.dispatch(msg::ReminderDone{task});
        } else {
            actions_.dispatch(msg::ReminderSnoozed{task});
        }
    }
#else
    (void)id;
    (void)key;
#endif
}

void Notifier::settled() {
    --under_way_;
    // With two batches under way, the first to finish leaves 1 and the wait goes on; the second
    // reaches 0 and ends it.
    if (under_way_ == 0 && waiting_ != nullptr) waiting_->quit();
}

void Notifier::close_shown() {
#ifdef NABRI_HAVE_DBUS
    // Set before the nested loop runs, since replies and new reminders may arrive inside it: new
    // batches are then refused, and those still awaiting capabilities are dropped.
    ending_ = true;
    if (under_way_ > 0) {
        // One sent a moment ago shows once the server's answer with its id is
        // in, and would stay behind with buttons that reach no one.
        QEventLoop loop;
        waiting_ = &loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        // Clicks and keys are held back while this loop runs.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        // The loop lives on this stack, so a reply that comes after the timeout must not find a
        // pointer to it.
        waiting_ = nullptr;
    }
    if (shown_.empty()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    std::vector<QDBusPendingCall> closing;
    for (const auto& [id, tasks] : shown_) {
        QDBusMessage close = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
        close << id;
        // All calls go out before the first wait, so their timeouts run side by side: three
        // unanswered ones take about 500 ms, not 1500.
        closing.push_back(bus.asyncCall(close, 500));
    }
    shown_.clear();
    // Sent before the process ends: each call times out on its own.
    for (QDBusPendingCall& call : closing) call.waitForFinished();
#endif
}

// Erasing an id that is not there does nothing, as after a button's answer or for another
// program's notification.
void Notifier::notificationClosed(uint id, uint /*reason*/) { shown_.erase(id); }

}  // namespace nabri
