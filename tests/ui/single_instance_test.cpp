// One running program per saved list, with real processes: the program
// itself (NABRI_PROGRAM) started beside this test or beside itself.

#include <QGuiApplication>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "ui/single_instance.hpp"
#include "ui_harness.hpp"

#include <QTimer>

using namespace nabri;

namespace {

namespace fs = std::filesystem;

fs::path saved_state_file(const fs::path& data_home) {
    return data_home / "morrowfen" / "Nabri" / "data" / "nabri.json";
}

std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}));
}

// The PID written into the lock file by whoever holds it; 0 when none.
qint64 lock_holder(const fs::path& data_home) {
    const QLockFile lock(QString::fromStdString(SingleInstance::lock_file_for(saved_state_file(data_home)).string()));
    qint64 pid = 0;
    return lock.getLockInfo(&pid, nullptr, nullptr) ? pid : 0;
}

// The question window shown instead of the list, when there is one.
QQuickWindow* asked() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick != nullptr && quick->isVisible() && quick->contentItem() != nullptr) return quick;
    }
    return nullptr;
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    std::vector<std::unique_ptr<QProcess>> started;

    fs::path dir(const char* name) {
        const fs::path path = fs::path(root.path().toStdString()) / name;
        fs::create_directories(path);
        return path;
    }

    // The program on the list in `data_home`, started from `work`; killed
    // after the test at the latest.
    QProcess* start(const fs::path& data_home, const fs::path& work) {
        QProcess* process = started.emplace_back(std::make_unique<QProcess>()).get();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(data_home.string()));
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(QString::fromStdString(work.string()));
        process->start(QStringLiteral(NABRI_PROGRAM), {});
        return process;
    }

    static bool ended_quietly(QProcess& process) {
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
               process.readAllStandardOutput().isEmpty() && process.readAllStandardError().isEmpty();
    }

private slots:
    void cleanup() {
        for (auto& process : started) {
            process->kill();
            process->waitForFinished(10000);
        }
        started.clear();
    }

    // This test holds the list; the program started on it brings this
    // "window" forward and leaves with status 0, printing and touching nothing.
    void aSecondStartAsksTheFirstForwardAndLeavesQuietly() {
        const fs::path data = dir("shared-data");
        SingleInstance first(saved_state_file(data));
        QCOMPARE(first.claim(), SingleInstance::Claim::Sole);
        QCOMPARE(first.problem(), QString());
        QSignalSpy asked(&first, &SingleInstance::activationRequested);

        const fs::path work = dir("second-work");
        QProcess* second = start(data, work);
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 30000);  // the loop runs: the answer goes out
        QVERIFY(ended_quietly(*second));
        QCOMPARE(asked.count(), 1);
        QCOMPARE(entries(work), std::size_t{0});  // no image or sound directory either
        QCOMPARE(entries(saved_state_file(data).parent_path()), std::size_t{1});  // the lock file alone
    }

    // Two programs on one list: the second leaves at once. One on another
    // list runs beside them. When the first is killed, its lock is stale and
    // the next start takes it over.
    void twoProgramsOnOneListAndAStaleLock() {
        const fs::path data = dir("data");
        QProcess* first = start(data, dir("work1"));
        const qint64 first_pid = first->processId();
        QTRY_VERIFY_WITH_TIMEOUT(lock_holder(data) == first_pid, 30000);

        QProcess* second = start(data, dir("work2"));
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 30000);
        QVERIFY(ended_quietly(*second));
        QCOMPARE(first->state(), QProcess::Running);

        const fs::path other_data = dir("other-data");
        QProcess* other = start(other_data, dir("work3"));
        QTRY_VERIFY_WITH_TIMEOUT(lock_holder(other_data) == other->processId(), 30000);

        first->kill();  // a crash: the lock file stays behind
        QVERIFY(first->waitForFinished(10000));
        QCOMPARE(lock_holder(data), first_pid);
        QProcess* third = start(data, dir("work4"));
        QTRY_VERIFY_WITH_TIMEOUT(lock_holder(data) == third->processId(), 30000);
        QCOMPARE(third->state(), QProcess::Running);
        QCOMPARE(other->state(), QProcess::Running);
    }

    // A lock file that names no owner, empty or garbled, is taken over by
    // the next start, which then runs.
    void aLockWithoutAnOwnerIsTakenOver() {
        for (const char* content : {"", "\x01\xffnot a lock\n"}) {
            const fs::path data = dir(*content == 0 ? "empty-lock" : "garbled-lock");
            const fs::path lock = SingleInstance::lock_file_for(saved_state_file(data));
            fs::create_directories(lock.parent_path());
            {
                std::ofstream out(lock, std::ios::binary);
                out << content;
            }
            fs::last_write_time(lock, fs::file_time_type::clock::now() - std::chrono::minutes{5});
            QProcess* program = start(data, dir(*content == 0 ? "empty-work" : "garbled-work"));
            QTRY_VERIFY_WITH_TIMEOUT(lock_holder(data) == program->processId(), 30000);
            QCOMPARE(program->state(), QProcess::Running);
        }
    }

    // A lock naming another computer (a roaming profile, a crash there) made
    // every start end with status 0 and no window. Now the start asks.
    void aLockFromAnotherComputerIsAskedAbout() {
        const fs::path data = dir("roamed");
        const fs::path lock = SingleInstance::lock_file_for(saved_state_file(data));
        fs::create_directories(lock.parent_path());
        {
            std::ofstream out(lock, std::ios::binary);
            out << "4242\nnabri\nOFFICE-PC\n";
        }
        QProcess* program = start(data, dir("roamed-work"));
        QTest::qWait(5000);  // past the 3 s a holder has to answer
        QCOMPARE(program->state(), QProcess::Running);
        QVERIFY(!fs::exists(data / "nabri"));  // waiting for the answer, before anything else

        // The question itself, answered both ways.
        for (const bool open : {true, false}) {
            QTimer::singleShot(0, [open] {
                QQuickWindow* question = nullptr;
                QTRY_VERIFY((question = asked()) != nullptr);
                QQuickItem* text = test::find_item(question->contentItem(), QStringLiteral("questionText"));
                QVERIFY(text != nullptr);
                QCOMPARE(text->property("text").toString(), QStringLiteral("这份列表似乎正在 OFFICE-PC 上使用。仍然打开？"));
                if (open) {
                    QQuickItem* button = test::find_item(question->contentItem(), QStringLiteral("questionAccept"));
                    QTRY_VERIFY(button->width() > 0);
                    const QPointF centre = button->mapToScene({button->width() / 2, button->height() / 2});
                    QTest::mouseClick(question, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
                } else {
                    question->requestActivate();
                    QTRY_VERIFY(question->activeFocusItem() != nullptr);
                    QCOMPARE(question->activeFocusItem()->objectName(), QStringLiteral("questionReject"));
                    QTest::keyClick(question, Qt::Key_Return);  // 退出, the default
                }
            });
            // Should a check above fail, the window is closed rather than left waiting.
            QTimer::singleShot(10000, [] {
                if (QQuickWindow* question = asked()) question->close();
            });
            QCOMPARE(ask_to_open_locked_list(QStringLiteral("OFFICE-PC")), open);
        }

        SingleInstance here(saved_state_file(data));
        QCOMPARE(here.claim(), SingleInstance::Claim::AnotherRuns);
        QCOMPARE(here.holder_computer(), QStringLiteral("OFFICE-PC"));
        QCOMPARE(here.take_over(), SingleInstance::Claim::Sole);
    }

    // However its path is spelled, through ".." or a link to its folder or to
    // the file itself, one list has one lock.
    void oneListHasOneLockHoweverItsPathIsSpelled() {
        const fs::path data = dir("spelled");
        const fs::path file = saved_state_file(data);
        fs::create_directories(file.parent_path());
        fs::create_directories(data / "elsewhere");
        fs::create_directory_symlink(file.parent_path(), data / "folder-link");
        fs::create_symlink(file, data / "elsewhere" / "nabri.json");  // a link to a file yet to be made

        SingleInstance first(file);
        QCOMPARE(first.claim(), SingleInstance::Claim::Sole);
        const fs::path spellings[] = {
            data / "elsewhere" / ".." / "morrowfen" / "Nabri" / "data" / "nabri.json",
            data / "folder-link" / "nabri.json",
            data / "elsewhere" / "nabri.json",
        };
        for (const fs::path& spelling : spellings) {
            QCOMPARE(SingleInstance::key_for(spelling), SingleInstance::key_for(file));
            SingleInstance second(spelling);
            QCOMPARE(second.claim(), SingleInstance::Claim::AnotherRuns);
        }
    }

#ifdef Q_OS_UNIX
    // A data folder whose name is not UTF-8 (Latin-1 here) once ended the
    // start with an uncaught exception: the program runs.
    void aDataFolderThatIsNotUtf8() {
        const fs::path base = dir("latin1");
        QProcess* process = started.emplace_back(std::make_unique<QProcess>()).get();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NABRI_BASE"), QString::fromStdString(base.string()));
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(QString::fromStdString(dir("latin1-work").string()));
        // Only the shell can hand the program bytes that are not UTF-8.
        process->start(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"), QStringLiteral("XDG_DATA_HOME=\"$NABRI_BASE/$(printf 'dat\\351a')\" exec \"$0\""),
                        QStringLiteral(NABRI_PROGRAM)});
        QTRY_VERIFY_WITH_TIMEOUT(fs::is_directory(base / "dat\351a" / "nabri"), 30000);
        QTest::qWait(500);
        QCOMPARE(process->state(), QProcess::Running);
    }
#endif
};

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "single_instance_test.moc"
