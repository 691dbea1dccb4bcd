// Renders every screen of the window in every theme to PNG files, offscreen,
// with a sample list (Chinese, long and completed tasks), for review.
//
//   nabri_screenshots [-platform NAME] <output directory> [image directory with z.png/f.png]

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string_view>

#include "ui/controller.hpp"
#include "ui/shell.hpp"

#include <QtQml/qqmlextensionplugin.h>
Q_IMPORT_QML_PLUGIN(NabriPlugin)

namespace {

nabri::Task sample(const char* description, bool completed, nabri::Schedule schedule = {}) {
    nabri::Task t;
    t.id = nabri::random_uuid_v4();
    t.description = description;
    t.completed = completed;
    nabri::assign_schedule(schedule, t, 2026);
    return t;
}

nabri::Task reminded(nabri::Task t, std::uint8_t hour) {
    t.reminder = true;
    t.remind_time = {hour, 0, 0, 0};
    return t;
}

// Noon today at UTC+08:00: the window's clock, so that the reminders of the
// sample list fire only when the pictures ask for them.
nabri::UtcInstant noon_today() {
    using namespace std::chrono;
    const auto now = time_point_cast<nanoseconds>(system_clock::now());
    const nabri::CivilDate today = nabri::app_now(now).date;
    const auto midnight = sys_days{year{today.year} / month{today.month} / day{today.day}};
    return time_point_cast<nanoseconds>(midnight + hours{4});
}

// A list with every kind of schedule: daily rows, rows with a summary (法定
// 工作日 and a lunar date among them), and a custom one whose fields no kind
// writes; three with reminders, two of them due at 21:00 today.
nabri::SavedState sample_state() {
    using nabri::ScheduleKind;
    nabri::SavedState s;
    s.timestamp = nabri::app_now(noon_today());
    nabri::Task custom = sample("体检预约", false);
    custom.days_of_week = {0};
    custom.days_of_month = {15};
    s.tasks = {
        sample("交水电费", false, {.kind = ScheduleKind::Monthly, .month_days = {1, 15}}),
        reminded(sample("Buy milk", true), 8),
        sample("给妈妈打电话，问问周末要不要一起去公园散步，顺便带上相机拍些照片", false,
               {.kind = ScheduleKind::Weekly, .weekdays = {5, 6}}),
        sample("Review the quarterly report and send the annotated copy back to finance before Friday", false,
               {.kind = ScheduleKind::Weekdays}),
        sample("打卡上班", true, {.kind = ScheduleKind::Weekdays, .official = true}),
        sample("续保车险", false, {.kind = ScheduleKind::Yearly, .month = 3, .day = 1}),
        sample("给爸爸过生日", false, {.kind = ScheduleKind::Yearly, .lunar = true, .lunar_month = 8, .lunar_day = 15}),
        sample("寄回快递", false, {.kind = ScheduleKind::Once}),
        custom,
        sample("背单词 30 个", true),
        reminded(sample("吃药", false), 21),
        reminded(sample("给妈妈打电话", false), 21),
    };
    return s;
}

// The copies the theme dialog lists: daily ones, one a sync with conflicts
// left, one kept before a restore, one another program left, and one that
// cannot be read.
std::vector<nabri::BackupSummary> sample_backups() {
    using nabri::BackupKind;
    const auto at = [](BackupKind kind, nabri::CivilDate day, std::uint8_t hour, std::uint8_t minute) {
        return nabri::Backup{kind, {day, {hour, minute, 0}, 8 * 3600}, "nabri-copy.json"};
    };
    return {
        {at(BackupKind::SyncConflict, {2026, 12, 17}, 10, 32), nabri::TaskCounts{8, 3}},
        {at(BackupKind::Outside, {2026, 12, 17}, 9, 41), nabri::TaskCounts{5, 2}},
        {at(BackupKind::BeforeRestore, {2026, 12, 17}, 9, 12), nabri::TaskCounts{8, 3}},
        {at(BackupKind::Daily, {2026, 12, 17}, 0, 0), nabri::TaskCounts{8, 4}},
        {at(BackupKind::Daily, {2026, 12, 16}, 0, 0), nabri::TaskCounts{7, 7}},
        {at(BackupKind::Daily, {2026, 12, 15}, 0, 0), std::nullopt},
        {at(BackupKind::Daily, {2026, 12, 14}, 0, 0), nabri::TaskCounts{6, 1}},
    };
}

nabri::ShellServices services(std::filesystem::path image_dir) {
    nabri::ShellServices s;
    s.core.now = [] { return noon_today(); };
    s.prepare = [image_dir] { return nabri::StartupEnvironment{image_dir, {}, {}}; };
    s.load = [] { return nabri::LoadResult{sample_state()}; };
    s.save = [](const nabri::SavedState&) { return nabri::SaveResult{}; };
    s.backups = [] { return sample_backups(); };
    s.pause_after_save = std::chrono::milliseconds{0};
    return s;
}

QQuickItem* find_item(QQuickItem* root, const QString& name) {
    if (root == nullptr || root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (auto* found = find_item(child, name)) return found;
    }
    return nullptr;
}


// Each window is drawn at 500 × 800 whatever the screen it would open on.
bool open_at_review_size(nabri::Shell& shell) {
    if (!shell.open()) return false;
    shell.window()->resize(500, 800);
    return true;
}

void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(30);
    }
}

std::vector<std::vector<QImage>> sheet(1);

bool grab(QQuickWindow* window, const QString& path) {
    settle();
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(path)) {
        std::cerr << "could not write " << path.toStdString() << '\n';
        return false;
    }
    sheet.back().push_back(image);
    return true;
}

// The 提醒 button's time choice on the second row (which has a reminder),
// opened by a click, drawn, and left by Escape.
bool grab_reminder_choice(nabri::Controller& controller, nabri::Shell& shell, const QString& path) {
    controller.edit(1);
    settle();
    QQuickItem* button = find_item(shell.window()->contentItem(), QStringLiteral("reminderButton"));
    if (button == nullptr) {
        std::cerr << "no 提醒 button\n";
        return false;
    }
    (void)shell.window()->grabWindow();  // laid out where it is drawn
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(shell.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    const bool ok = grab(shell.window(), path);
    QTest::keyClick(shell.window(), Qt::Key_Escape);
    controller.finishEditing(1);
    return ok;
}

// One picture of everything at half size: a row per theme, a column per screen.
void write_sheet(const QString& path) {
    int width = 0;
    int height = 0;
    for (const auto& row : sheet) {
        int w = 0;
        int h = 0;
        for (const auto& image : row) {
            w += image.width() / 2 + 8;
            h = std::max(h, image.height() / 2 + 8);
        }
        width = std::max(width, w);
        height += h;
    }
    QImage out(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    out.fill(Qt::gray);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    int y = 0;
    for (const auto& row : sheet) {
        int x = 0;
        int h = 0;
        for (const auto& image : row) {
            const QImage half = image.scaled(image.size() / 2, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            painter.drawImage(x + 4, y + 4, half);
            x += half.width() + 8;
            h = std::max(h, half.height() + 8);
        }
        y += h;
    }
    painter.end();
    out.save(path);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Offscreen with the software renderer unless a platform is named, in the
    // environment or with -platform (Wine passes no QT_ variable on to Windows
    // programs): then its own renderer draws, as it does for the program.
    const bool platform_named = std::any_of(argv + 1, argv + argc, [](const char* arg) {
        return std::string_view{arg} == "-platform" || std::string_view{arg} == "--platform";
    });
    if (!platform_named && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    }
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::cerr << "usage: nabri_screenshots <output directory> [image directory]\n";
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    std::filesystem::path image_dir = argc > 2 ? std::filesystem::path{argv[2]} : std::filesystem::path{};
    if (!image_dir.empty() && image_dir.native().back() != '/') image_dir += "/";
    nabri::prepare_application();

    bool ok = true;
    {
        // The loading screen: before the load result arrives.
        nabri::Controller controller(services(image_dir));
        nabri::Shell shell(controller);
        if (!open_at_review_size(shell)) {
            std::cerr << shell.error().toStdString() << '\n';
            return 1;
        }
        ok &= grab(shell.window(), out + "/loading.png");
    }

    const char* theme_names[] = {"light", "dark", "catppuccin-mocha", "ferra"};
    for (int theme = 0; theme < 4; ++theme) {
        nabri::Controller controller(services(image_dir));
        nabri::Shell shell(controller);
        if (!open_at_review_size(shell)) return 1;
        controller.start();
        if (!QTest::qWaitFor([&] { return !controller.loading(); }, 5000)) return 1;
        controller.selectTheme(nabri::qml::to_qml(nabri::kAllThemes[theme]));
        const QString prefix = out + "/" + theme_names[theme] + "-";
        sheet.emplace_back();

        ok &= grab(shell.window(), prefix + "main.png");
        // The keyboard's focus ring: Tab to the second filter, then on to the
        // first row's pencil.
        controller.focusNewTask();
        settle();
        for (int i = 0; i < 4; ++i) QTest::keyClick(shell.window(), Qt::Key_Tab);
        ok &= grab(shell.window(), prefix + "focus-filter.png");
        for (int i = 0; i < 2; ++i) QTest::keyClick(shell.window(), Qt::Key_Tab);
        ok &= grab(shell.window(), prefix + "focus-row.png");
        controller.focusNewTask();
        // While saves fail: the line under the input row.
        controller.dispatch(nabri::msg::Saved{nabri::SaveError{nabri::SaveError::File, "磁盘空间不足。"}});
        ok &= grab(shell.window(), prefix + "save-failing.png");
        controller.dispatch(nabri::msg::Saved{});
        // After a save found the file changed by another program.
        controller.dispatch(nabri::msg::Saved{std::nullopt, true});
        ok &= grab(shell.window(), prefix + "outside-notice.png");
        controller.openThemeDialog();  // 查看: the notice has done its work
        controller.closeThemeDialog();
        // After a delete: the notice with its undo button, then the task back.
        controller.deleteTask(1);
        ok &= grab(shell.window(), prefix + "undo-notice.png");
        controller.undoDelete();
        // The reminders due at 21:00 fire: one list under the input.
        controller.dispatch(nabri::msg::ClockChecked{noon_today() + std::chrono::hours{9} + std::chrono::seconds{30}});
        ok &= grab(shell.window(), prefix + "reminder-notice.png");
        for (const QVariant& notice : controller.reminderNotices()) {
            controller.dismissReminder(notice.toMap().value(QStringLiteral("task")).toString());
        }
        // The 提醒 button's time choice, on a row with a reminder.
        ok &= grab_reminder_choice(controller, shell, prefix + "reminder-choice.png");
        controller.edit(0);
        controller.edit(3);
        ok &= grab(shell.window(), prefix + "editing.png");
        // The theme dialog opened from a row editor: it takes the keyboard and
        // replaces the screen; the rows are still editing when it closes.
        controller.openThemeDialog();
        ok &= grab(shell.window(), prefix + "editing-theme-dialog.png");
        controller.closeThemeDialog();
        controller.finishEditing(0);
        controller.finishEditing(3);
        controller.changeFilter(nabri::qml::Filter::Active);
        ok &= grab(shell.window(), prefix + "filter-active.png");
        controller.changeFilter(nabri::qml::Filter::All);
        controller.openThemeDialog();
        ok &= QTest::qWaitFor([&] { return controller.backupsListed(); }, 5000);
        ok &= grab(shell.window(), prefix + "theme-dialog.png");
        controller.restoreBackup(2);
        ok &= grab(shell.window(), prefix + "restore-question.png");
        controller.cancelRestore();
        if (QQuickItem* field = find_item(shell.window()->contentItem(), QStringLiteral("themeField"))) {
            const QPointF centre = field->mapToScene(QPointF(field->width() / 2, field->height() / 2));
            QTest::mouseClick(shell.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
            ok &= grab(shell.window(), prefix + "theme-menu.png");
            QTest::keyClick(shell.window(), Qt::Key_Escape);
        }
        // The 同步 section: the lists a server offers, a certificate to judge,
        // and the list it syncs with; then the line on the main screen.
        controller.openThemeDialog();
        controller.dispatch(nabri::msg::ConnectSync{"https://nas.local:5001/", "xiaoming"});
        controller.dispatch(nabri::msg::SyncListsFound{{{"任务", "/dav/tasks/"}, {"工作", "/dav/work/"}}});
        ok &= grab(shell.window(), prefix + "sync-lists.png");
        controller.dispatch(nabri::msg::ConnectSync{"https://nas.local:5001/", "xiaoming"});
        controller.dispatch(nabri::msg::SyncConnectFailed{nabri::sync_problem::UntrustedCertificate{
            "3A:91:C4:0F:7E:22:B8:65:D1:4C:09:AF:5B:E3:70:18:96:2D:CB:41:F6:8E:03:57:A9:1B:64:DE:22:C0:7F:85"}});
        ok &= grab(shell.window(), prefix + "sync-certificate.png");
        controller.dispatch(nabri::msg::ConnectSync{"https://nas.local:5001/", "xiaoming"});
        controller.dispatch(nabri::msg::SyncListsFound{{{"任务", "/dav/tasks/"}}});
        controller.dispatch(nabri::msg::PickSyncList{0});
        controller.dispatch(nabri::msg::SyncFinished{noon_today()});
        ok &= grab(shell.window(), prefix + "sync-connected.png");
        controller.closeThemeDialog();
        ok &= grab(shell.window(), prefix + "sync-synced.png");
        controller.dispatch(nabri::msg::SyncFailed{"服务器拒绝了请求（HTTP 503）"});
        ok &= grab(shell.window(), prefix + "sync-failed.png");
        controller.dispatch(nabri::msg::DisconnectSync{});
        controller.openDonationDialog();
        ok &= grab(shell.window(), prefix + "donation-dialog.png");
        controller.closeDonationDialog();
        // The schedule editor, opened from a row editor, with each kind chosen;
        // a monthly choice with the 31st shows the note on shorter months.
        const char* kind_names[] = {"daily", "weekdays", "weekly", "monthly", "yearly", "once"};
        controller.edit(0);
        controller.openScheduleEditor(0);
        for (int kind = 0; kind < 6; ++kind) {
            controller.scheduleDraft()->choose(nabri::qml::to_qml(nabri::kChoosableKinds[static_cast<std::size_t>(kind)]));
            if (kind == 3) controller.scheduleDraft()->toggleMonthDay(31);
            ok &= grab(shell.window(), prefix + "schedule-" + kind_names[kind] + ".png");
        }
        controller.scheduleDraft()->choose(nabri::qml::ScheduleKind::Weekly);
        for (int day = 0; day < 7; ++day) {
            if (controller.scheduleDraft()->weekdays()[day]) controller.scheduleDraft()->toggleWeekday(day);
        }
        ok &= grab(shell.window(), prefix + "schedule-empty-week.png");
        // The two schedules of the Chinese calendar: a lunar 三十 with its
        // note, and 工作日 by the official arrangement.
        controller.scheduleDraft()->choose(nabri::qml::ScheduleKind::Yearly);
        controller.scheduleDraft()->setLunar(true);
        controller.scheduleDraft()->setLunarMonth(12);
        controller.scheduleDraft()->setLunarDay(30);
        ok &= grab(shell.window(), prefix + "schedule-lunar.png");
        controller.scheduleDraft()->choose(nabri::qml::ScheduleKind::Weekdays);
        controller.scheduleDraft()->setOfficial(true);
        ok &= grab(shell.window(), prefix + "schedule-official.png");
        controller.closeScheduleEditor();
        controller.openScheduleEditor(8);
        ok &= grab(shell.window(), prefix + "schedule-custom.png");
        controller.closeScheduleEditor();
        controller.finishEditing(0);
        // A list longer than the window scrolls inside its area.
        for (int i = 0; i < 14; ++i) {
            controller.changeInput(QStringLiteral("更多任务 %1").arg(i + 1));
            controller.createTask();
        }
        ok &= grab(shell.window(), prefix + "long-list.png");
        // A wide window keeps the column at most 800 wide, centred.
        shell.window()->resize(1100, 700);
        ok &= grab(shell.window(), prefix + "wide.png");
        // The narrowest sensible window: rows wrap, buttons keep their size.
        shell.window()->resize(360, 640);
        controller.edit(2);
        ok &= grab(shell.window(), prefix + "narrow.png");
        controller.finishEditing(2);
        ok &= grab_reminder_choice(controller, shell, prefix + "narrow-reminder-choice.png");
        controller.openDonationDialog();
        ok &= grab(shell.window(), prefix + "narrow-donation-dialog.png");
        controller.closeDonationDialog();
        controller.edit(0);
        controller.openScheduleEditor(0);
        controller.scheduleDraft()->choose(nabri::qml::ScheduleKind::Monthly);
        ok &= grab(shell.window(), prefix + "narrow-schedule.png");
        controller.closeScheduleEditor();
        controller.finishEditing(0);
        // As low as a small screen at a high scale allows: the dialog scrolls
        // to the control that has the keyboard.
        shell.window()->resize(500, 320);
        controller.openDonationDialog();
        ok &= grab(shell.window(), prefix + "short-donation-dialog.png");
        controller.closeDonationDialog();
        ok &= grab(shell.window(), prefix + "short.png");
        shell.window()->resize(500, 800);
        for (int i = controller.tasks()->rowCount() - 1; i >= 0; --i) controller.deleteTask(i);
        ok &= grab(shell.window(), prefix + "empty.png");
    }
    write_sheet(out + "/sheet.png");
    std::cout << "screenshots written to " << out.toStdString() << '\n';
    return ok ? 0 : 1;
}
