// The program as a user meets it: the real services (saved-state file,
// directories, configuration) on a temporary data folder and working
// directory, the real window, and a saved list from yesterday.

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "platform/file_system.hpp"
#include "platform/text.hpp"
#include "persistence/format.hpp"
#include "persistence/saved_state_file.hpp"
#include "support/forwarding_file_system.hpp"
#include "ui/services.hpp"
#include "ui_harness.hpp"

using namespace nabri;
using namespace nabri::test;

namespace {

UtcInstant system_now() {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

std::optional<SavedState> saved_file(const std::filesystem::path& path) {
    return read_saved_state(read_all(path));
}

// The real file system, but the disk is full for the first `failing` saves,
// and the first write takes `slow_first_write` longer.
class TroubledDisk final : public ForwardingFileSystem {
public:
    explicit TroubledDisk(int failing, std::chrono::milliseconds slow_first_write = {})
        : failing_(failing), slow_first_write_(slow_first_write) {}
    int failed() const { return failed_; }
    bool writing() const { return writing_; }

    std::error_code write(Handle f, std::string_view bytes) override {
        if (failed_ < failing_) {
            ++failed_;
            return std::make_error_code(std::errc::no_space_on_device);
        }
        if (!slowed_.exchange(true)) {
            writing_ = true;
            std::this_thread::sleep_for(slow_first_write_);
        }
        return ForwardingFileSystem::write(f, bytes);
    }

private:
    const int failing_;
    const std::chrono::milliseconds slow_first_write_;
    std::atomic<int> failed_{0};
    std::atomic<bool> slowed_{false};
    std::atomic<bool> writing_{false};
};

// The program's services on the list at saved_state_path(), holding its lock
// as a program started alone on it does.
ShellServices alone_on_the_list(FileSystem& disk = real_file_system()) {
    auto list = std::make_shared<SavedStateFile>(saved_state_path(), disk);
    list->claim();
    return real_services(std::move(list));
}

// A visible window other than a main one: the question asked at exit.
QQuickWindow* other_window() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick != nullptr && quick->isVisible() && find_item(quick->contentItem(), QStringLiteral("questionText"))) {
            return quick;
        }
    }
    return nullptr;
}

// What is wrong with the question's picture: its edge must stand out from
// its background all around (without a window manager's frame the main
// window shows right up to it, in the same colour), and inside that edge the
// rows under its buttons (and the rings they may show) must be plain.
QString question_picture_fault(QQuickWindow* question) {
    const QImage image = question->grabWindow().convertToFormat(QImage::Format_RGB32);
    const QRgb background = question->color().rgb();
    const int right = image.width() - 1;
    const int bottom = image.height() - 1;
    for (int x = 0; x <= right; ++x) {
        if (image.pixel(x, 0) == background || image.pixel(x, bottom) == background) return QStringLiteral("no edge at x %1").arg(x);
    }
    for (int y = 0; y <= bottom; ++y) {
        if (image.pixel(0, y) == background || image.pixel(right, y) == background) return QStringLiteral("no edge at y %1").arg(y);
    }
    int below = 0;
    for (const char* name : {"questionAccept", "questionReject"}) {
        const QQuickItem* button = find_item(question->contentItem(), QString::fromLatin1(name));
        if (button == nullptr) return QString::fromLatin1(name) + " missing";
        const qreal edge = button->mapToScene(QPointF(0, button->height())).y() * image.devicePixelRatio();
        below = std::max(below, static_cast<int>(std::ceil(edge)));
    }
    const int edge_width = static_cast<int>(std::ceil(image.devicePixelRatio()));
    for (int y = below + 4; y <= bottom - edge_width; ++y) {
        for (int x = edge_width; x <= right - edge_width; ++x) {
            if (image.pixel(x, y) != background) return QStringLiteral("a mark under the buttons at %1, %2").arg(x).arg(y);
        }
    }
    return {};
}

}  // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    std::filesystem::path data;
    std::filesystem::path file;

private slots:
    void initTestCase() {
#ifdef Q_OS_WIN
        // Windows gives no per-process data folder: the test would use the
        // user's own list, so it runs only in a throwaway profile.
        if (!qEnvironmentVariableIsSet("NABRI_THROWAWAY_PROFILE")) QSKIP("needs a throwaway user profile");
#endif
    }

    void init() {
        QVERIFY(root.isValid());
        const std::filesystem::path base = root.path().toStdString();
        std::filesystem::create_directories(base / "work");
        std::filesystem::current_path(base / "work");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((base / "data").string()));
        // <data root>/morrowfen/Nabri/data/nabri.json
        file = saved_state_path();
        data = file.parent_path().parent_path().parent_path().parent_path();
#ifndef Q_OS_WIN
        QCOMPARE(data, base / "data");
#endif
        std::filesystem::remove_all(file.parent_path());  // each test starts without a saved list
    }

    void yesterdaysCompletedDailyTaskComesBackOpenAndAChangeIsSaved() {
        Task daily = make_task("每天跑步", true);
        daily.days_of_week = {0, 1, 2, 3, 4, 5, 6};
        SavedState yesterday = state_with({daily});
        yesterday.timestamp = app_now(system_now() - std::chrono::hours{24});
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << *write_saved_state(yesterday);

        Controller controller(alone_on_the_list());
        Shell shell(controller);
        QVERIFY(shell.open());
        controller.start();
        QTRY_VERIFY(!controller.loading());

        QTRY_COMPARE(controller.tasks()->rowCount(), 1);
        const QModelIndex row = controller.tasks()->index(0);
        QCOMPARE(row.data(TaskListModel::LabelRole).toString(), QStringLiteral("1.每天跑步"));
        QCOMPARE(row.data(TaskListModel::CompletedRole).toBool(), false);
        // Start-up prepared the directories next to the working directory.
        QVERIFY(std::filesystem::is_directory("image"));
        QVERIFY(std::filesystem::is_directory("sound"));
        QVERIFY(std::filesystem::is_directory(data / "nabri"));

        // The start re-opened it, and that reaches the disk by itself: looking
        // and closing would otherwise find it ticked again at the next start.
        const CivilDate today = app_now(system_now()).date;
        QTRY_VERIFY(saved_file(file) && saved_file(file)->timestamp.date == today);
        QVERIFY(!saved_file(file)->tasks[0].completed);

        controller.toggleCompletion(0, true);
        QTRY_VERIFY(saved_file(file) && saved_file(file)->tasks.size() == 1 && saved_file(file)->tasks[0].completed);
        QCOMPARE(saved_file(file)->tasks[0].id, daily.id);
    }

    // A schedule chosen in the window is in the file, and the next start shows it.
    void aChosenScheduleIsSavedAndShownAtTheNextStart() {
        const Schedule tuesday_thursday{.kind = ScheduleKind::Weekly, .weekdays = {1, 3}};
        {
            Controller controller(alone_on_the_list());
            Shell shell(controller);
            QVERIFY(shell.open());
            controller.start();
            QTRY_VERIFY(!controller.loading());
            controller.changeInput("周二周四游泳");
            controller.createTask();
            controller.openScheduleEditor(0);
            ScheduleDraft& draft = *controller.scheduleDraft();
            draft.choose(qml::ScheduleKind::Weekly);
            for (int w = 0; w < 7; ++w) {
                if (draft.weekdays()[w] != (w == 1 || w == 3)) draft.toggleWeekday(w);
            }
            controller.confirmSchedule();
            const std::int32_t year = app_now(system_now()).date.year;
            QTRY_VERIFY(saved_file(file) && saved_file(file)->tasks.size() == 1 &&
                        schedule_of(saved_file(file)->tasks[0], year) == tuesday_thursday);
            controller.flushOnExit();
        }
        Controller controller(alone_on_the_list());
        Shell shell(controller);
        QVERIFY(shell.open());
        controller.start();
        QTRY_COMPARE(controller.tasks()->rowCount(), 1);
        QCOMPARE(controller.tasks()->index(0).data(TaskListModel::ScheduleRole).toString(), QStringLiteral("每周二、四"));
    }

    void aChangeWaitingBehindASaveIsWrittenAtExit() {
        Controller controller(alone_on_the_list());
        Shell shell(controller);
        QVERIFY(shell.open());
        controller.start();
        QTRY_VERIFY(!controller.loading());

        controller.changeInput("半句话");  // starts a save
        controller.changeInput("半句话写完");  // waits behind it
        QVERIFY(controller.title().contains('*'));
        controller.flushOnExit();
        const auto saved = saved_file(file);
        QVERIFY(saved.has_value());
        QCOMPARE(saved->input_value, std::string("半句话写完"));
    }

    // Closing while a save takes longer than any patience: exit waits for it,
    // then writes what was typed meanwhile.
    void closingDuringASlowSaveLosesNothing() {
        TroubledDisk disk{0, std::chrono::seconds{3}};
        Controller controller(alone_on_the_list(disk));
        Shell shell(controller);
        QVERIFY(shell.open());
        controller.start();
        QTRY_VERIFY(!controller.loading());

        controller.changeInput("第一句");  // its save hangs on the disk
        QTRY_VERIFY(disk.writing());
        controller.changeInput("第一句，第二句");
        shell.window()->close();
        controller.flushOnExit();
        const auto saved = saved_file(file);
        QVERIFY(saved.has_value());
        QCOMPARE(saved->input_value, std::string("第一句，第二句"));
    }

    // Closing while saves fail: the last write fails too, and a question says
    // so while the window stays up behind it. 重试 writes again once there is
    // room; 仍然退出 leaves.
    void closingWhileSavesFailAsks() {
        for (const bool retry : {true, false}) {
            std::filesystem::remove_all(file.parent_path());
            TroubledDisk disk{retry ? 2 : 1000};
            Controller controller(alone_on_the_list(disk));
            Shell shell(controller);
            QVERIFY(shell.open());
            controller.start();
            QTRY_VERIFY(!controller.loading());
            controller.selectTheme(retry ? qml::AppTheme::Ferra : qml::AppTheme::Light);
            controller.changeInput("不能丢");
            QTRY_VERIFY(!controller.saveProblem().isEmpty());  // the first write failed

            QString asked;
            bool window_up = false;
            QTimer::singleShot(0, [&asked, &window_up, &shell, retry] {
                QQuickWindow* question = nullptr;
                QTRY_VERIFY((question = other_window()) != nullptr);
                QCOMPARE(question_picture_fault(question), QString());
                QCOMPARE(question->color(), shell.window()->color());  // in the list's theme
                window_up = shell.window()->isVisible();
                asked = find_item(question->contentItem(), QStringLiteral("questionText"))->property("text").toString();
                question->requestActivate();
                QTRY_VERIFY(question->activeFocusItem() != nullptr);
                QCOMPARE(question->activeFocusItem()->objectName(), QStringLiteral("questionAccept"));  // 重试
                QTest::keyClick(question, retry ? Qt::Key_Return : Qt::Key_Escape);
            });
            QTimer::singleShot(10000, [] {  // a failed check above must not leave the question waiting
                if (QQuickWindow* question = other_window()) question->close();
            });
            shell.window()->close();  // asks before it closes
            QVERIFY(shell.closed_with_save());
            QVERIFY(window_up);
            QVERIFY(!shell.window()->isVisible());
            const QString full = QString::fromStdString(error_text(std::make_error_code(std::errc::no_space_on_device)));
            QCOMPARE(asked, QStringLiteral("列表无法保存：") + full);
            if (retry) {
                const auto saved = saved_file(file);
                QVERIFY(saved.has_value());
                QCOMPARE(saved->input_value, std::string("不能丢"));
            } else {
                QVERIFY(!std::filesystem::exists(file));
            }
        }
    }

    // Three saves in a row fail on a full disk: the window says so, the title
    // keeps its marker, changes go on; once there is room again everything
    // typed is in the file.
    void savesFailingOnAFullDiskAreRetriedAndNothingIsLost() {
        TroubledDisk disk{3};
        Controller controller(alone_on_the_list(disk));
        Shell shell(controller);
        QVERIFY(shell.open());
        controller.start();
        QTRY_VERIFY(!controller.loading());
        const QString full = QString::fromStdString(error_text(std::make_error_code(std::errc::no_space_on_device)));

        controller.changeInput("交水电费");
        controller.createTask();
        QTRY_COMPARE(controller.saveProblem(), QStringLiteral("保存失败，正在重试…：") + full);
        QVERIFY(controller.title().contains('*'));

        controller.changeInput("买牛奶");  // while the retry waits: saved at once, and fails again
        controller.createTask();
        QTRY_VERIFY_WITH_TIMEOUT(disk.failed() == 3, 10000);  // the third one is the timed retry
        // Its result reaches the window a moment after the write failed.
        QTRY_VERIFY(controller.title().contains('*'));
        QVERIFY(!controller.saveProblem().isEmpty());
        QVERIFY(!std::filesystem::exists(file));

        controller.changeInput("写到一半");  // the disk has room again
        QTRY_VERIFY(controller.saveProblem().isEmpty());
        QTRY_VERIFY(!controller.title().contains('*'));
        const auto saved = saved_file(file);
        QVERIFY(saved.has_value());
        QCOMPARE(saved->tasks.size(), std::size_t{2});
        QCOMPARE(saved->tasks[0].description, std::string("交水电费"));
        QCOMPARE(saved->tasks[1].description, std::string("买牛奶"));
        QCOMPARE(saved->input_value, std::string("写到一半"));
        std::set<std::filesystem::path> left;  // no leftovers of the failed saves
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) left.insert(entry.path().filename());
        QCOMPARE(left, (std::set<std::filesystem::path>{"nabri.json", lock_file_for(file).filename()}));
    }

    // Another program rewrites the file while the window is open; typing
    // then keeps that version aside, the window says so, and 查看 shows it
    // among the copies, where 恢复 (asked once) brings it back.
    void aFileChangedUnderneathIsKeptAndCanBeRestored() {
        Task ours = make_task("原来的任务");
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << *write_saved_state(state_with({ours}));

        Controller controller(alone_on_the_list());
        Shell shell(controller);
        QVERIFY(shell.open());
        shell.window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(shell.window()));
        controller.start();
        QTRY_VERIFY(!controller.loading());
        QQuickItem* root = shell.window()->contentItem();
        const auto click = [&](const QString& name) {
            QQuickItem* item = find_item(root, name);
            QVERIFY2(shown(item), qPrintable(name));
            settle(shell.window());
            const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            QTest::mouseClick(shell.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        };

        const std::string theirs = *write_saved_state(state_with({make_task("别处写的"), make_task("别处写的二", true)}));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << theirs;
        std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::hours{1});

        for (const char key : {'a', 'b', 'c'}) QTest::keyClick(shell.window(), key);
        // Read once per try: the file is briefly absent between the set-aside and the save.
        const auto on_disk = [this](auto holds) {
            const auto saved = saved_file(file);
            return saved && holds(*saved);
        };
        QTRY_VERIFY(on_disk([](const SavedState& s) { return s.input_value == "abc"; }));
        QCOMPARE(saved_file(file)->tasks.size(), std::size_t{1});  // the window's list, not theirs
        std::vector<std::filesystem::path> kept;
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
            if (path_text(entry.path().filename()).starts_with("nabri.json.outside-")) kept.push_back(entry.path());
        }
        QCOMPARE(kept.size(), std::size_t{1});
        QCOMPARE(read_all(kept[0]), theirs);
        QTRY_VERIFY(shown(find_item(root, QStringLiteral("outsideNotice"))));
        QCOMPARE(find_item(root, QStringLiteral("outsideText"))->property("text").toString(),
                 QStringLiteral("数据文件曾被其他程序修改，那个版本已另存"));

        click(QStringLiteral("viewOutsideButton"));
        QTRY_VERIFY(shown(find_item(root, QStringLiteral("themeDialog"))));
        QTRY_VERIFY(shown(find_item(root, QStringLiteral("restoreButton"))));
        QVERIFY(find_item(root, QStringLiteral("backupTitle"))->property("text").toString().endsWith(
            QStringLiteral("其他程序修改的版本")));
        QCOMPARE(find_item(root, QStringLiteral("backupContents"))->property("text").toString(),
                 QStringLiteral("2 项任务（1 项待办）"));

        // Asked once; Escape takes the question back, and the keyboard returns to the button.
        click(QStringLiteral("restoreButton"));
        QTRY_VERIFY(shown(find_item(root, QStringLiteral("restoreQuestion"))));
        QCOMPARE(shell.window()->activeFocusItem()->objectName(), QStringLiteral("cancelRestoreButton"));
        QTest::keyClick(shell.window(), Qt::Key_Escape);
        QTRY_VERIFY(!shown(find_item(root, QStringLiteral("restoreQuestion"))));
        QVERIFY(shown(find_item(root, QStringLiteral("themeDialog"))));
        QCOMPARE(shell.window()->activeFocusItem()->objectName(), QStringLiteral("restoreButton"));

        click(QStringLiteral("restoreButton"));
        QTRY_VERIFY(shown(find_item(root, QStringLiteral("confirmRestoreButton"))));
        click(QStringLiteral("confirmRestoreButton"));
        QTRY_VERIFY(shown(find_item(root, QStringLiteral("mainScreen"))));
        QTRY_COMPARE(controller.tasks()->rowCount(), 2);
        QCOMPARE(controller.tasks()->index(0).data(TaskListModel::LabelRole).toString(), QStringLiteral("1.别处写的"));
        QTRY_VERIFY(on_disk([](const SavedState& s) { return s.tasks.size() == 2; }));
        QCOMPARE(saved_file(file)->input_value, std::string("abc"));
        // The list it replaced is a copy of its own now, and can itself be restored.
        const std::vector<Backup> copies = list_backups(file);
        const auto before = std::find_if(copies.begin(), copies.end(),
                                         [](const Backup& b) { return b.kind == BackupKind::BeforeRestore; });
        QVERIFY(before != copies.end());
        QCOMPARE(saved_file(before->path)->tasks, std::vector<Task>{ours});
        QVERIFY(!shown(find_item(root, QStringLiteral("outsideNotice"))));
    }
};

class SavePacingTest : public QObject {
    Q_OBJECT

private slots:
    void aFailedLastSaveIsWrittenAgainAtExit() {
        auto storage = std::make_shared<Storage>();
        storage->next_result = SaveError::File;
        Controller controller(services_for(storage));
        controller.start();
        QTRY_VERIFY(!controller.loading());

        controller.changeInput("写到一半");
        // Wait without running the event loop: the window closes before the
        // failure is reported back as a message.
        while (storage->save_count() < 1) QThread::msleep(1);
        {
            std::lock_guard lock(storage->mutex);
            storage->next_result.reset();
        }
        controller.flushOnExit();
        QCOMPARE(storage->save_count(), std::size_t{2});
        QCOMPARE(storage->last_save().input_value, std::string("写到一半"));
    }

    // Closing the window writes and the quit after it writes again: a write
    // that fails each time for the same reason is reported once, one that
    // fails for another reason once more.
    void aFailureOfTheLastWriteIsReportedOnce() {
        auto storage = std::make_shared<Storage>();
        storage->next_result = SaveError{SaveError::File, "Read-only file system"};
        ShellServices services = services_for(storage);
        auto reported = std::make_shared<std::vector<std::string>>();
        services.report = [reported](const std::string& line) { reported->push_back(line); };
        Controller controller(std::move(services));
        controller.start();
        QTRY_VERIFY(!controller.loading());
        controller.changeInput("写不进去");
        QVERIFY(controller.flushOnExit().has_value());  // closing the window
        QVERIFY(controller.flushOnExit().has_value());  // 重试
        QVERIFY(controller.flushOnExit().has_value());  // the quit
        QCOMPARE(*reported, std::vector<std::string>{"the last changes could not be saved: Read-only file system"});
        {
            std::lock_guard lock(storage->mutex);
            storage->next_result = SaveError{SaveError::File, "No space left on device"};
        }
        QVERIFY(controller.flushOnExit().has_value());
        QCOMPARE(*reported, (std::vector<std::string>{"the last changes could not be saved: Read-only file system",
                                                      "the last changes could not be saved: No space left on device"}));
    }

    // A load or a save that throws ends as a failure with the exception's
    // text; the program goes on.
    void anExceptionInAWorkerBecomesAFailure() {
        auto storage = std::make_shared<Storage>();
        ShellServices services = services_for(storage);
        services.load = []() -> LoadResult { throw std::runtime_error("no memory for the list"); };
        services.save = [](const SavedState&) -> SaveResult { throw std::bad_alloc(); };
        auto reported = std::make_shared<std::vector<std::string>>();
        services.report = [reported](const std::string& line) { reported->push_back(line); };
        Controller controller(std::move(services));
        controller.start();
        QTRY_VERIFY(!controller.loading());
        QCOMPARE(*reported, std::vector<std::string>{"loading the saved list failed: no memory for the list"});

        controller.changeInput("x");
        QTRY_COMPARE(controller.saveProblem(),
                     QStringLiteral("保存失败，正在重试…：") + QString::fromStdString(std::bad_alloc().what()));
        QVERIFY(controller.title().contains('*'));
    }

    void nothingIsWrittenAtExitWhenTheFileIsCurrent() {
        auto storage = std::make_shared<Storage>();
        Controller controller(services_for(storage));
        controller.start();
        QTRY_VERIFY(!controller.loading());
        controller.changeInput("a");
        QTRY_VERIFY(!std::holds_alternative<save_status::Saving>(std::get<Ready>(controller.application()).state.save));
        controller.flushOnExit();
        QCOMPARE(storage->save_count(), std::size_t{1});
    }

    // Saved of a successful write waits for what is left of the pause after
    // it; a failed write reports at once (no pause to wait for). The timers
    // are the test's own: what is checked is what the store asks them for.
    void savedWaitsForThePauseAfterASuccessfulWrite() {
        for (const bool fails : {false, true}) {
            auto storage = std::make_shared<Storage>();
            if (fails) storage->next_result = SaveError::File;
            ShellServices services = services_for(storage);
            services.pause_after_save = std::chrono::milliseconds{500};
            std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> waits;
            services.after = [&waits](std::chrono::milliseconds delay, std::function<void()> then) {
                waits.emplace_back(delay, std::move(then));
            };
            Controller controller(std::move(services));
            controller.start();
            QTRY_VERIFY(!controller.loading());
            const auto saving = [&controller] {
                return std::holds_alternative<save_status::Saving>(std::get<Ready>(controller.application()).state.save);
            };

            controller.changeInput("x");
            if (fails) {
                QTRY_VERIFY(!saving());  // Saved came without a wait for the pause
                QCOMPARE(waits.size(), std::size_t{1});  // only the retry waits
                QCOMPARE(waits[0].first, std::chrono::milliseconds{1000});
                continue;
            }
            QTRY_COMPARE(waits.size(), std::size_t{1});
            QVERIFY2(waits[0].first > std::chrono::milliseconds::zero() &&
                         waits[0].first <= std::chrono::milliseconds{501},
                     "Saved must wait for what is left of the pause");
            QTest::qWait(20);
            QVERIFY(saving());  // nothing arrives before the wait is over
            waits[0].second();
            QVERIFY(!saving());
        }
    }
};

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    prepare_application();
    int status = 0;
    {
        EndToEndTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    {
        SavePacingTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "end_to_end_test.moc"
