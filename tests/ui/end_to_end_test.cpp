// The program as a user meets it: the real services (saved-state file,
// directories, configuration) on a temporary data folder and working
// directory, the real window, and a saved list from yesterday.

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "persistence/format.hpp"
#include "persistence/saved_state_file.hpp"
#include "ui/services.hpp"
#include "ui_harness.hpp"

using namespace nabri;
using namespace nabri::test;

namespace {

UtcInstant system_now() {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<SavedState> saved_file(const std::filesystem::path& path) {
    return read_saved_state(read_all(path));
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
    }

    void yesterdaysCompletedDailyTaskComesBackOpenAndAChangeIsSaved() {
        Task daily = make_task("每天跑步", true);
        daily.days_of_week = {0, 1, 2, 3, 4, 5, 6};
        SavedState yesterday = state_with({daily});
        yesterday.timestamp = app_now(system_now() - std::chrono::hours{24});
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << *write_saved_state(yesterday);

        Controller controller(real_services());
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

        controller.toggleCompletion(0, true);
        const CivilDate today = app_now(system_now()).date;
        QTRY_VERIFY(saved_file(file) && saved_file(file)->timestamp.date == today);
        QCOMPARE(saved_file(file)->tasks.size(), std::size_t{1});
        QVERIFY(saved_file(file)->tasks[0].completed);
        QCOMPARE(saved_file(file)->tasks[0].id, daily.id);
    }

    void aChangeWaitingBehindASaveIsWrittenAtExit() {
        Controller controller(real_services());
        Shell shell(controller);
        QVERIFY(shell.open());
        controller.start();
        QTRY_VERIFY(!controller.loading());

        controller.changeInput("半句话");  // starts a save
        controller.changeInput("半句话写完");  // waits behind it
        QVERIFY(controller.title().contains('*'));
        controller.flushOnExit(std::chrono::seconds{2});
        const auto saved = saved_file(file);
        QVERIFY(saved.has_value());
        QCOMPARE(saved->input_value, std::string("半句话写完"));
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
        controller.flushOnExit(std::chrono::seconds{2});
        QCOMPARE(storage->save_count(), std::size_t{2});
        QCOMPARE(storage->last_save().input_value, std::string("写到一半"));
    }

    void nothingIsWrittenAtExitWhenTheFileIsCurrent() {
        auto storage = std::make_shared<Storage>();
        Controller controller(services_for(storage));
        controller.start();
        QTRY_VERIFY(!controller.loading());
        controller.changeInput("a");
        QTRY_VERIFY(!std::get<Ready>(controller.application()).state.saving);
        controller.flushOnExit(std::chrono::seconds{2});
        QCOMPARE(storage->save_count(), std::size_t{1});
    }

    // Saved of a successful write arrives no earlier than the pause after it;
    // a failed write reports at once (no pause to wait for).
    void savedWaitsForThePauseAfterASuccessfulWrite() {
        for (const bool fails : {false, true}) {
            auto storage = std::make_shared<Storage>();
            if (fails) storage->next_result = SaveError::File;
            ShellServices services = services_for(storage);
            const auto inner = services.save;
            auto written = std::make_shared<std::atomic<std::int64_t>>(0);
            services.save = [inner, written](const SavedState& s) {
                const auto result = inner(s);
                written->store(std::chrono::steady_clock::now().time_since_epoch().count());
                return result;
            };
            services.pause_after_save = std::chrono::milliseconds{500};
            Controller controller(std::move(services));
            controller.start();
            QTRY_VERIFY(!controller.loading());

            controller.changeInput("x");
            QTRY_VERIFY_WITH_TIMEOUT(!std::get<Ready>(controller.application()).state.saving, 3000);
            const auto ended = std::chrono::steady_clock::now().time_since_epoch().count();
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::duration{ended - written->load()});
            if (fails) {
                QVERIFY2(waited.count() < 500, "a failed save must not wait");
            } else {
                QVERIFY2(waited.count() >= 500, "Saved arrived before the pause was over");
            }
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
