// One running program per saved list, with real processes: the program
// itself (NABRI_PROGRAM) started beside this test or beside itself.

#include <QCryptographicHash>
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

#include "persistence/case_fold.hpp"
#include "persistence/saved_state_file.hpp"
#include "persistence/sha256.hpp"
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
    const QLockFile lock(QString::fromStdString(lock_file_for(saved_state_file(data_home)).string()));
    qint64 pid = 0;
    return lock.getLockInfo(&pid, nullptr, nullptr) ? pid : 0;
}

QByteArray bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return QByteArray::fromStdString({std::istreambuf_iterator<char>(in), {}});
}

QString qt_name(const fs::path& file) { return QString::fromStdString(file.string()); }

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
        SavedStateFile list(saved_state_file(data));
        QCOMPARE(list.claim(), Claim{claim::Sole{}});
        SingleInstance first(list.instance_key());
        first.listen();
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
            const fs::path lock = lock_file_for(saved_state_file(data));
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
        const fs::path lock = lock_file_for(saved_state_file(data));
        fs::create_directories(lock.parent_path());
        {
            std::ofstream out(lock, std::ios::binary);
            out << "4242\nnabri\nOFFICE-PC\n";
        }
        QProcess* program = start(data, dir("roamed-work"));
        QTest::qWait(5000);  // past the 3 s a holder has to answer
        QCOMPARE(program->state(), QProcess::Running);
        QVERIFY(!fs::exists(data / "nabri"));  // waiting for the answer, before anything else

        // The question itself, answered both ways. It names the computer the
        // lock names, and none when the lock names none (never this one).
        struct Asked {
            QString computer;
            bool open;
            QString text;
        };
        const Asked questions[] = {
            {QStringLiteral("OFFICE-PC"), true, QStringLiteral("这份列表似乎正在 OFFICE-PC 上使用。仍然打开？")},
            {QStringLiteral("OFFICE-PC"), false, QStringLiteral("这份列表似乎正在 OFFICE-PC 上使用。仍然打开？")},
            {QString(), false, QStringLiteral("这份列表似乎正在使用中。仍然打开？")},
        };
        for (const Asked& q : questions) {
            const bool open = q.open;
            QTimer::singleShot(0, [open, expected = q.text] {
                QQuickWindow* question = nullptr;
                QTRY_VERIFY((question = asked()) != nullptr);
                QQuickItem* text = test::find_item(question->contentItem(), QStringLiteral("questionText"));
                QVERIFY(text != nullptr);
                QCOMPARE(text->property("text").toString(), expected);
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
            QCOMPARE(ask_to_open_locked_list(q.computer), open);
        }

        SavedStateFile here(saved_state_file(data));
        QCOMPARE(here.claim(), Claim{claim::AnotherRuns{"OFFICE-PC"}});
        QCOMPARE(here.take_over(), Claim{claim::Sole{}});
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

        SavedStateFile first(file);
        QCOMPARE(first.claim(), Claim{claim::Sole{}});
        const fs::path spellings[] = {
            data / "elsewhere" / ".." / "morrowfen" / "Nabri" / "data" / "nabri.json",
            data / "folder-link" / "nabri.json",
            data / "elsewhere" / "nabri.json",
        };
        for (const fs::path& spelling : spellings) {
            QCOMPARE(instance_key(spelling), instance_key(file));
            SavedStateFile second(spelling);
            QVERIFY(std::holds_alternative<claim::AnotherRuns>(second.claim()));
        }
    }

    // Builds that took the lock with Qt's QLockFile may run beside this one:
    // each keeps the other out, and our lock is byte for byte the one
    // QLockFile writes for this very process.
    void theLockIsTheOneQLockFileTakes() {
        const fs::path data = dir("older-builds");
        const fs::path lock = lock_file_for(saved_state_file(data));
        SavedStateFile ours(saved_state_file(data));
        QCOMPARE(ours.claim(), Claim{claim::Sole{}});
        {
            QLockFile model(qt_name(dir("qlockfile") / "model.lock"));
            QVERIFY(model.tryLock(0));
            QCOMPARE(bytes_of(lock), bytes_of(dir("qlockfile") / "model.lock"));
        }

        QLockFile older(qt_name(lock));
        older.setStaleLockTime(0);
        QVERIFY(!older.tryLock(0));
        QCOMPARE(older.error(), QLockFile::LockFailedError);
        ours.release();
        QVERIFY(older.tryLock(0));
        qint64 pid = 0;
        QString computer;
        QVERIFY(older.getLockInfo(&pid, &computer, nullptr));
        QCOMPARE(ours.claim(), Claim{claim::AnotherRuns{computer.toStdString()}});
        older.unlock();
        QCOMPARE(ours.claim(), Claim{claim::Sole{}});
    }

    // What a lock file names, read as QLockFile reads it, down to its quirks.
    void aLockFileReadsAsQLockFileReadsIt() {
        const fs::path lock = dir("reading") / "some.lock";
        const char* texts[] = {
            "", "\n", "123", "123\n", "123\nnabri", "123\nnabri\nhost", "123\nnabri\nhost\nmachine\nboot\nmore\n",
            " +7 \n", "\t123\v\n", "00123\n", "0x10\n", "-5\n", "0\n", "12a\n", "+-1\n", "123\r", "12\r3\n",
            "123\r\nna\rbri\r\nhost\r\r\n", "123\n\r\nhost\n", "1\r2\r3\na\rb\r\nc\r\rd\r\n", "123\nab\r\r",
            "123\n\r\r\nh\r\n", "\x01\xffnot a lock\n",
            "9223372036854775807\n", "9223372036854775808\n", "99999999999999999999\n",
        };
        for (const char* text : texts) {
            {
                std::ofstream out(lock, std::ios::binary | std::ios::trunc);
                out << text;
            }
            qint64 pid = 0;
            QString computer;
            QString program;
            const bool named = QLockFile(qt_name(lock)).getLockInfo(&pid, &computer, &program);
            const auto owner = read_lock_owner(text);
            QVERIFY2(owner.has_value() == named, text);
            if (!named) continue;
            QCOMPARE(static_cast<qint64>(owner->pid), pid);
            QCOMPARE(QString::fromStdString(owner->computer), computer);
            QCOMPARE(QString::fromStdString(owner->program), program);
        }
    }

    // The lock's name and the channel's, as builds that worked them out with
    // Qt did: their hash of the resolved path, case-folded on Windows.
    void theNameIsTheOneQtGave() {
        const fs::path file = fs::weakly_canonical(saved_state_file(dir("名单")));
#ifdef Q_OS_WIN
        const QByteArray spelling = QString::fromStdWString(file.native()).toCaseFolded().toUtf8();
#else
        const QByteArray spelling = QByteArray::fromStdString(file.native());
#endif
        const QByteArray hash = QCryptographicHash::hash(spelling, QCryptographicHash::Sha256);
        QCOMPARE(QString::fromStdString(instance_key(file)), QStringLiteral("nabri-") + QString::fromLatin1(hash.toHex().left(16)));

        std::string bytes;
        for (int length = 0; length <= 200; ++length) {
            const auto digest = sha256(bytes);
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(digest.data()), 32),
                     QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256));
            bytes += static_cast<char>(length * 37 + 11);
        }

        // Every character, folded a block at a time; then surrogates without a partner.
        for (char32_t first = 0; first < 0x110000; first += 0x400) {
            QString block;
            for (char32_t c = first; c < first + 0x400; ++c) {
                if (c < 0xD800 || c > 0xDFFF) block += QString::fromUcs4(&c, 1);
            }
            const std::u16string units(reinterpret_cast<const char16_t*>(block.utf16()), static_cast<std::size_t>(block.size()));
            QVERIFY2(case_folded_utf8(units) == block.toCaseFolded().toUtf8().toStdString(),
                     qPrintable(QStringLiteral("from U+%1").arg(static_cast<uint>(first), 4, 16, QLatin1Char('0'))));
        }
        const std::u16string lone{0xDC00, u'A', 0xD800, 0xD800, 0xDC00, u'B', 0xD801};
        const QString qt_lone = QString::fromUtf16(lone.data(), static_cast<qsizetype>(lone.size()));
        QCOMPARE(case_folded_utf8(lone), qt_lone.toCaseFolded().toUtf8().toStdString());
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
