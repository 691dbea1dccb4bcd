// Reminders reach a real notification server: python3-dbusmock's
// notification_daemon on a private session bus (with-notification-server.sh),
// which records every call made to it; the test answers through the same
// server, as a person clicking the notification's buttons would. The window is
// the real QML, the records are the real reminders.json, the clock is handed in.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "persistence/sync_files.hpp"
#include "ui/notifier.hpp"
#include "ui/qt_path.hpp"
#include "ui/single_instance.hpp"
#include "ui_harness.hpp"

using namespace nabri;
using namespace nabri::test;
using namespace std::chrono;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");

// 2026-12-14 at UTC+08:00.
UtcInstant at(int hour, int minute, int second) {
    return sys_days{year{2026} / December / 14} + hours{hour - 8} + minutes{minute} + seconds{second};
}

struct Notification {
    QString app;
    QString summary;
    QString body;
    QStringList actions;
};

// The arguments of each call of `method` the server has had, oldest first.
QList<QVariantList> calls_of(const QString& method) {
    QDBusMessage reply =
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(kService, kPath, kMock, QStringLiteral("GetCalls")));
    QList<QVariantList> out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
    const QDBusArgument calls = reply.arguments().constFirst().value<QDBusArgument>();
    calls.beginArray();
    while (!calls.atEnd()) {
        quint64 time = 0;
        QString called;
        QVariantList args;
        calls.beginStructure();
        calls >> time >> called;
        calls.beginArray();
        while (!calls.atEnd()) {
            QDBusVariant arg;
            calls >> arg;
            args << arg.variant();
        }
        calls.endArray();
        calls.endStructure();
        if (called == method) out << args;
    }
    calls.endArray();
    return out;
}

// The Notify calls the server has had, oldest first. The server numbers them
// 1, 2, … as they come.
QList<Notification> notifications() {
    QList<Notification> out;
    for (const QVariantList& args : calls_of(QStringLiteral("Notify"))) {
        if (args.size() == 8) {
            out << Notification{args[0].toString(), args[3].toString(), args[4].toString(), args[5].toStringList()};
        }
    }
    return out;
}

// The ids of the notifications Nabri asked the server to close, oldest first.
QList<uint> closed() {
    QList<uint> out;
    for (const QVariantList& args : calls_of(QStringLiteral("CloseNotification"))) {
        if (args.size() == 1) out << args[0].toUInt();
    }
    return out;
}

// What the server sends when the person picks an action of notification `id`.
void invoke(uint id, const QString& key) {
    QDBusMessage emit_signal = QDBusMessage::createMethodCall(kService, kPath, kMock, QStringLiteral("EmitSignal"));
    emit_signal << kService << QStringLiteral("ActionInvoked") << QStringLiteral("us")
                << QVariantList{QVariant::fromValue(id), key};
    const QDBusMessage reply = QDBusConnection::sessionBus().call(emit_signal);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
}

Task with_reminder(std::string description, TimeOfDay time) {
    Task t = make_task(std::move(description));
    t.reminder = true;
    t.remind_time = time;
    return t;
}

// A window over `tasks`, its reminders kept in reminders.json in `folder`
// and told through a Notifier.
struct Fixture {
    std::shared_ptr<Storage> storage = std::make_shared<Storage>();
    std::unique_ptr<ReminderFile> records;
    std::unique_ptr<Harness> harness;
    std::unique_ptr<Notifier> notifier;
    // Whether reminders.json had a record of each reminder when it was shown.
    std::vector<bool> recorded_before_shown;

    bool open(const QString& folder, std::vector<Task> tasks, std::chrono::milliseconds beat = {}) {
        records = std::make_unique<ReminderFile>(std_path(folder) / "nabri.json");
        storage->loaded = state_with(std::move(tasks));
        storage->now = at(20, 59, 30);
        storage->clock_check_every = beat;
        ShellServices services = services_for(storage);
        services.prepare = [this] {
            StartupEnvironment environment;
            if (auto read = records->load(at(20, 59, 30)).value) environment.reminder_records = *read;
            return environment;
        };
        services.save_reminder_records = [this](const ReminderRecords& r) { return records->save(r); };
        services.show_reminders = [this](const std::vector<FiredReminder>& fired) {
            const auto on_disk = records->load(at(20, 59, 30)).value.value_or(ReminderRecords{});
            for (const FiredReminder& reminder : fired) {
                recorded_before_shown.push_back(std::any_of(on_disk.begin(), on_disk.end(), [&](const ReminderRecord& r) {
                    return r.task == reminder.notice.task && r.day == reminder.notice.day;
                }));
            }
            notifier->show(fired);
        };
        harness = std::make_unique<Harness>(std::move(services));
        notifier = std::make_unique<Notifier>(
            nullptr, Notifier::Actions{[this](Message m) { harness->controller().dispatch(std::move(m)); },
                                       [this](const Uuid& task) {
                                           bring_to_front(harness->window());
                                           harness->controller().showTask(task);
                                       }});
        return harness->open() && harness->start();
    }

    void clock_at(UtcInstant instant) {
        storage->set_now(instant);
        harness->controller().checkClock();
    }

    bool completed_in_last_save(const Uuid& id) {
        return storage->last_save_is([&](const SavedState& s) {
            return std::any_of(s.tasks.begin(), s.tasks.end(), [&](const Task& t) { return t.id == id && t.completed; });
        });
    }
};

}  // namespace

class NotificationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (qEnvironmentVariable("NABRI_TEST_NOTIFICATION_SERVER") != QLatin1String("present")) {
            QSKIP("needs a notification server on a private bus: run through with-notification-server.sh present");
        }
    }

    // At 21:00 the notification comes, with the task's text and the time,
    // and its two actions; recorded before it is shown. 稍后提醒 brings it
    // back ten minutes later, not before; 完成 ticks the task, and the list
    // is saved so.
    void theReminderComesIsPutOffAndIsDone() {
        QTemporaryDir folder;
        Fixture f;
        const Task pill = with_reminder("吃药", {21, 0, 0, 0});
        QVERIFY(f.open(folder.path(), {pill, make_task("买牛奶")}));
        QVERIFY(notifications().isEmpty());

        f.clock_at(at(20, 59, 59));
        QTest::qWait(200);  // nothing to wait for: nothing may come
        QVERIFY(notifications().isEmpty());

        f.clock_at(at(21, 0, 10));
        QTRY_COMPARE(notifications().size(), 1);
        // Answers reach only a notification whose id the server has sent back.
        QTRY_COMPARE(f.notifier->showing(), std::size_t{1});
        const Notification first = notifications().constFirst();
        QCOMPARE(first.app, QStringLiteral("Nabri待办清单"));
        QCOMPARE(first.summary, QStringLiteral("吃药"));
        QCOMPARE(first.body, QStringLiteral("提醒 · 21:00"));
        QVERIFY(first.actions.contains(QStringLiteral("完成")));
        QVERIFY(first.actions.contains(QStringLiteral("稍后提醒")));
        QCOMPARE(f.recorded_before_shown, std::vector<bool>{true});

        // The next beat fires nothing again.
        f.clock_at(at(21, 0, 40));
        QTest::qWait(200);
        QCOMPARE(notifications().size(), 1);

        // Put off at 21:00:40 (the clock's reading then): back at 21:10:40.
        invoke(1, QStringLiteral("snooze"));
        QTRY_VERIFY(f.records->load(at(21, 0, 40)).value.value_or(ReminderRecords{}).front().snoozed_until.has_value());
        f.clock_at(at(21, 10, 35));
        QTest::qWait(200);
        QCOMPARE(notifications().size(), 1);
        f.clock_at(at(21, 10, 45));
        QTRY_COMPARE(notifications().size(), 2);
        QTRY_COMPARE(f.notifier->showing(), std::size_t{1});
        QCOMPARE(notifications()[1].summary, QStringLiteral("吃药"));
        QVERIFY(!f.completed_in_last_save(pill.id));

        invoke(2, QStringLiteral("done"));
        QTRY_VERIFY(f.completed_in_last_save(pill.id));
        // An answer to a notification already answered does nothing.
        invoke(1, QStringLiteral("done"));
        QTest::qWait(100);
        QVERIFY(f.completed_in_last_save(pill.id));
    }

    // At the end, the notifications still shown go: their buttons would
    // find no one. One answered already is not closed again.
    void theNotificationsLeftGoAtTheEnd() {
        QTemporaryDir folder;
        Fixture f;
        QVERIFY(f.open(folder.path(), {with_reminder("吃药", {21, 0, 0, 0}), with_reminder("喝水", {21, 1, 0, 0})}));
        const auto before = static_cast<uint>(notifications().size());
        f.clock_at(at(21, 0, 5));
        QTRY_COMPARE(notifications().size(), qsizetype{before + 1});
        f.clock_at(at(21, 1, 5));
        QTRY_COMPARE(notifications().size(), qsizetype{before + 2});
        QTRY_COMPARE(f.notifier->showing(), std::size_t{2});
        invoke(before + 1, QStringLiteral("done"));
        QTRY_VERIFY(f.harness->controller().reminderNotices().size() == 1);
        const qsizetype closed_before = closed().size();
        f.notifier->close_shown();
        QCOMPARE(closed().mid(closed_before), QList<uint>{before + 2});
    }

    // A reminder that fires as the program ends is not left behind: it was
    // still asking the server, so it is not sent at all.
    void aReminderAtTheEndIsNotLeftBehind() {
        QTemporaryDir folder;
        Fixture f;
        QVERIFY(f.open(folder.path(), {with_reminder("吃药", {21, 0, 0, 0})}));
        const qsizetype before = notifications().size();
        const qsizetype closed_before = closed().size();
        f.clock_at(at(21, 0, 5));
        f.notifier->close_shown();
        QTest::qWait(300);  // nothing to wait for: nothing may come
        QCOMPARE(notifications().size(), before);
        QCOMPARE(closed().size(), closed_before);
    }

    // Two due at once make one notification; 完成 ticks both.
    void severalMakeOneNotification() {
        QTemporaryDir folder;
        Fixture f;
        const Task pill = with_reminder("吃药", {21, 0, 0, 0});
        const Task call = with_reminder("给妈妈打电话", {20, 45, 0, 0});
        QVERIFY(f.open(folder.path(), {pill, call}));
        const qsizetype before = notifications().size();
        // The start fires the one missed at 20:45.
        QTRY_COMPARE(notifications().size(), before + 1);
        f.clock_at(at(21, 0, 5));
        QTRY_COMPARE(notifications().size(), before + 2);
        QTRY_COMPARE(f.notifier->showing(), std::size_t{2});
        QCOMPARE(notifications().constLast().summary, QStringLiteral("吃药"));
        invoke(static_cast<uint>(before + 2), QStringLiteral("done"));
        QTRY_VERIFY(f.completed_in_last_save(pill.id));
        QVERIFY(!f.completed_in_last_save(call.id));
    }

    // Records that cannot be written are reported in one line; the reminder
    // still comes, since a reminder missed is worse than one shown twice.
    void aFailedRecordIsReportedAndTheReminderStillComes() {
        QTemporaryDir folder;
        Fixture f;
        // The list's folder is a file: nothing can be written inside it.
        const QString blocked = folder.filePath(QStringLiteral("blocked"));
        QVERIFY(QFile(blocked).open(QIODevice::WriteOnly));
        QVERIFY(f.open(blocked, {with_reminder("吃药", {21, 0, 0, 0})}));
        const qsizetype before = notifications().size();
        f.clock_at(at(21, 0, 5));
        QTRY_COMPARE(notifications().size(), before + 1);
        QCOMPARE(f.storage->report_count(), std::size_t{1});
        QVERIFY(QString::fromStdString(f.storage->reports.front())
                    .startsWith(QStringLiteral("the reminder records could not be saved: ")));
    }

    // Hidden in the tray, the program still reads the clock on its beat, and
    // the reminder comes.
    void aHiddenWindowStillHearsTheBeat() {
        QTemporaryDir folder;
        Fixture f;
        QVERIFY(f.open(folder.path(), {with_reminder("吃药", {21, 0, 0, 0})}, milliseconds{50}));
        f.harness->window()->hide();
        const qsizetype before = notifications().size();
        f.storage->set_now(at(21, 0, 1));
        QTRY_COMPARE(notifications().size(), before + 1);
        QCOMPARE(notifications().constLast().summary, QStringLiteral("吃药"));
        QVERIFY(!f.harness->window()->isVisible());
    }

    // A click on the notification's body brings the row into view with the
    // keyboard on its check box, also when the filter hid it.
    void aClickShowsTheRow() {
        QTemporaryDir folder;
        Fixture f;
        std::vector<Task> tasks;
        for (int i = 0; i < 30; ++i) tasks.push_back(make_task("任务 " + std::to_string(i + 1), true));
        const Task pill = with_reminder("吃药", {21, 0, 0, 0});
        tasks.push_back(pill);
        QVERIFY(f.open(folder.path(), tasks));
        f.harness->controller().changeFilter(qml::Filter::Completed);
        const qsizetype before = notifications().size();
        f.clock_at(at(21, 0, 5));
        QTRY_COMPARE(notifications().size(), before + 1);
        QTRY_COMPARE(f.notifier->showing(), std::size_t{1});  // its id back: a click can be told apart
        f.harness->controller().focusNewTask();

        invoke(static_cast<uint>(before + 1), QStringLiteral("default"));
        QTRY_VERIFY(f.harness->window()->activeFocusItem() != nullptr &&
                    f.harness->window()->activeFocusItem()->objectName() == QLatin1String("completedBox"));
        QCOMPARE(f.harness->controller().filter(), qml::Filter::All);
        QQuickItem* box = f.harness->window()->activeFocusItem();
        QCOMPARE(box->property("checked").toBool(), false);
        QVERIFY(box->property("visualFocus").toBool());
        // Over a dialog, the keyboard stays in the dialog.
        f.harness->controller().openThemeDialog();
        QTRY_COMPARE(f.harness->controller().screen(), qml::AppScreen::Theme);
        QQuickItem* in_dialog = f.harness->window()->activeFocusItem();
        invoke(static_cast<uint>(before + 1), QStringLiteral("default"));
        QTest::qWait(200);  // nothing to wait for: nothing may change
        QCOMPARE(f.harness->window()->activeFocusItem(), in_dialog);
        f.harness->controller().closeThemeDialog();

        QQuickItem* row = box;
        while (row != nullptr && !row->property("taskIndex").isValid()) row = row->parentItem();
        QVERIFY(row != nullptr);
        QCOMPARE(row->property("description").toString(), QStringLiteral("吃药"));
        // In view: inside the list's visible area.
        QQuickItem* list = f.harness->item(QStringLiteral("taskList"));
        const QPointF top = box->mapToItem(list, QPointF(0, 0));
        QVERIFY(top.y() >= 0 && top.y() + box->height() <= list->height());
    }
};

QTEST_MAIN(NotificationTest)
#include "notification_test.moc"
