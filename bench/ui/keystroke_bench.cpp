// Cost of one keystroke in the new-task input and in a row's editor, from
// the key event through the text field, the controller, the core and the
// task list model to the live QML window, with 10 and with 10,000 tasks.
// Typing runs while a save is in flight (the usual case within the pause
// between writes), so no snapshot is taken per keystroke.
//
// The Syncing pair types the same way into a list that syncs: every task
// agreed with a server on 127.0.0.1, which answers each sync at once with
// nothing changed, and the events of the window's thread are handled between
// keystrokes, so syncs (at start, a few seconds after a change) run and
// answer while the person types. The plain pair with events handled is its
// yardstick.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "core/official_days.hpp"
#include "persistence/sync_files.hpp"
#include "persistence/text_forms.hpp"
#include "sync/order.hpp"
#include "sync/vtodo.hpp"
#include "ui/controller.hpp"
#include "ui/shell.hpp"
#include "ui/sync_runner.hpp"

#include <QtQml/qqmlextensionplugin.h>
Q_IMPORT_QML_PLUGIN(NabriPlugin)

namespace {

using namespace nabri;

SavedState state_of(int count) {
    SavedState s;
    for (int i = 0; i < count; ++i) {
        Task t;
        t.id = random_uuid_v4();
        t.description = "任务 " + std::to_string(i);
        t.completed = i % 3 == 0;
        s.tasks.push_back(std::move(t));
    }
    return s;
}

// Answers every request on its port at once as a CalDAV task list in which
// nothing changed since the last sync: a 207 with an empty sync-collection.
class QuietServer : public QObject {
public:
    QuietServer() {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] { answer(*socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_;

    // Each request whole (headers and their Content-Length of body) gets one answer.
    static void answer(QTcpSocket& socket) {
        QByteArray buffer = socket.property("buffer").toByteArray() + socket.readAll();
        for (;;) {
            const auto end = buffer.indexOf("\r\n\r\n");
            if (end < 0) break;
            qsizetype length = 0;
            for (const QByteArray& line : buffer.left(end).split('\n')) {
                if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
            }
            if (buffer.size() < end + 4 + length) break;
            buffer.remove(0, end + 4 + length);
            static const QByteArray body =
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">"
                "<D:sync-token>http://127.0.0.1/sync/1</D:sync-token></D:multistatus>";
            socket.write("HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml; charset=utf-8\r\n"
                         "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        }
        socket.setProperty("buffer", buffer);
    }
};

const CivilDate kToday = app_now(UtcInstant{std::chrono::hours{24 * 20000}}).date;

// Sync settings and a state that agrees on every task with the server, beside `file`.
void agree_on(const SavedState& list, const std::filesystem::path& file, quint16 port) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/alice/tasks/";
    sync::SyncSettings settings{"http://127.0.0.1:" + std::to_string(port) + "/", "alice",
                                sync::ChosenList{url, sync::ListKind::CalDav, "tasks"}, {}};
    std::vector<sync::Placed> placed;
    for (const Task& task : list.tasks) placed.push_back(sync::Placed{task.id, std::nullopt});
    const auto keys = sync::assign_sort_keys(placed);
    const OfficialCalendar official = OfficialCalendar::bundled();
    sync::SyncState state{url, "http://127.0.0.1/sync/1", {}};
    for (std::size_t i = 0; i < list.tasks.size(); ++i) {
        const Task& task = list.tasks[i];
        const std::string id = to_string(task.id);
        state.tasks.push_back(sync::SyncedTask{task.id, url + id + ".ics", id, "\"" + id + "\"", std::nullopt,
                                               sync::write_todo(task, keys[i], "", kToday, official, UtcInstant{}),
                                               keys[i], std::nullopt});
    }
    SyncFiles files{file};
    files.save_settings(settings);
    files.save_state(state);
}

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Fixture {
    // Only for a list that syncs: its files, the stand-in server and the runner.
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<QuietServer> server;
    std::unique_ptr<SyncRunner> runner;
    Controller* list = nullptr;
    Controller controller;
    Shell shell;
    bool handle_events = false;

    explicit Fixture(int count, bool syncing = false, bool events = false)
        : controller(services(count, syncing, *this)), shell(controller), handle_events(events) {
        list = &controller;
        shell.open();
        controller.start();
        while (controller.loading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        controller.changeInput("warm");  // starts the save that stays in flight
        shell.window()->grabWindow();    // one frame, so the visible rows exist
    }

    static ShellServices services(int count, bool syncing, Fixture& f) {
        ShellServices s;
        s.core.now = [] { return UtcInstant{std::chrono::hours{24 * 20000}}; };
        auto list = std::make_shared<SavedState>(state_of(count));
        s.load = [list] { return LoadResult{*list}; };
        s.save = [](const SavedState&) { return SaveResult{}; };
        s.pause_after_save = std::chrono::hours{1};
        if (!syncing) return s;
        f.folder = std::make_unique<QTemporaryDir>();
        f.server = std::make_unique<QuietServer>();
        const std::filesystem::path file = f.folder->filePath(QStringLiteral("nabri.json")).toStdString();
        agree_on(*list, file, f.server->port());
        f.runner = std::make_unique<SyncRunner>(
            file, [&f](Message message) { if (f.list) f.list->dispatch(std::move(message)); },
            [&f]() -> const Application& { return f.list->application(); },
            [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
        const QString origin = QStringLiteral("http://127.0.0.1:%1/").arg(f.server->port());
        f.runner->take_password(origin, QStringLiteral("alice"), QStringLiteral("secret"));
        s.prepare = [settings = f.runner->settings()] {
            StartupEnvironment environment;
            environment.sync = settings;
            return environment;
        };
        s.sync = [runner = f.runner.get()](const Effect& effect) { runner->run(effect); };
        s.updated = [runner = f.runner.get()](const Changes& changes) { runner->after_update(changes); };
        return s;
    }

    // One key press and release delivered to the focused field.
    void key(int key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(shell.window(), &press);
        QCoreApplication::sendEvent(shell.window(), &release);
    }

    // Types one character, then takes it back, so the text stays bounded.
    void type_and_erase(benchmark::State& state) {
        // The longest iteration: a stall the person would feel, which a mean
        // hides. In time, and in this thread's processor time, which a busy
        // machine's other work does not lengthen.
        std::chrono::steady_clock::duration longest{};
        double longest_cpu = 0;
        for (auto _ : state) {
            const auto began = std::chrono::steady_clock::now();
            const double began_cpu = thread_cpu_ms();
            key(0, QStringLiteral("字"));
            key(Qt::Key_Backspace, {});
            if (handle_events) QCoreApplication::processEvents();
            longest = std::max(longest, std::chrono::steady_clock::now() - began);
            longest_cpu = std::max(longest_cpu, thread_cpu_ms() - began_cpu);
        }
        state.SetItemsProcessed(state.iterations() * 2);  // keystrokes
        state.counters["longest_ms"] = std::chrono::duration<double, std::milli>(longest).count();
        state.counters["longest_cpu_ms"] = longest_cpu;
    }
};

void BM_NewTaskKeystroke(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    f.controller.focusRequested(nabri::qml::FocusTarget::NewTask, -1, false);
    f.type_and_erase(state);
}

void row_editor(benchmark::State& state, bool syncing, bool events) {
    Fixture f(static_cast<int>(state.range(0)), syncing, events);
    f.controller.edit(0);  // focuses the first row's editor with its text selected
    f.key(Qt::Key_End, {});
    f.type_and_erase(state);
}

void BM_RowEditorKeystroke(benchmark::State& state) { row_editor(state, false, false); }
void BM_RowEditorKeystrokeWithEvents(benchmark::State& state) { row_editor(state, false, true); }
void BM_RowEditorKeystrokeSyncing(benchmark::State& state) { row_editor(state, true, true); }

BENCHMARK(BM_NewTaskKeystroke)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowEditorKeystroke)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);
// Long enough for syncs to start, a few seconds after the first change.
BENCHMARK(BM_RowEditorKeystrokeWithEvents)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond)->MinTime(8);
BENCHMARK(BM_RowEditorKeystrokeSyncing)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond)->MinTime(8);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    prepare_application();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
