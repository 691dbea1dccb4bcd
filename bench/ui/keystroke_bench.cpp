// Cost of one keystroke in the new-task input and in a row's editor, from
// the key event through the text field, the controller, the core and the
// task list model to the live QML window, with 10 and with 10,000 tasks.
// Typing runs while a save is in flight (the usual case within the pause
// between writes), so no snapshot is taken per keystroke.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>

#include "ui/controller.hpp"
#include "ui/shell.hpp"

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

struct Fixture {
    Controller controller;
    Shell shell;

    explicit Fixture(int count) : controller(services(count)), shell(controller) {
        shell.open();
        controller.start();
        while (controller.loading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        controller.changeInput("warm");  // starts the save that stays in flight
        shell.window()->grabWindow();    // one frame, so the visible rows exist
    }

    static ShellServices services(int count) {
        ShellServices s;
        s.core.now = [] { return UtcInstant{std::chrono::hours{24 * 20000}}; };
        s.load = [count] { return LoadResult{state_of(count)}; };
        s.save = [](const SavedState&) { return SaveResult{}; };
        s.pause_after_save = std::chrono::hours{1};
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
        for (auto _ : state) {
            key(0, QStringLiteral("字"));
            key(Qt::Key_Backspace, {});
        }
        state.SetItemsProcessed(state.iterations() * 2);  // keystrokes
    }
};

void BM_NewTaskKeystroke(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    f.controller.focusRequested(nabri::qml::FocusTarget::NewTask, -1, false);
    f.type_and_erase(state);
}

void BM_RowEditorKeystroke(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    f.controller.edit(0);  // focuses the first row's editor with its text selected
    f.key(Qt::Key_End, {});
    f.type_and_erase(state);
}

BENCHMARK(BM_NewTaskKeystroke)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowEditorKeystroke)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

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
