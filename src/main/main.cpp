// Entry point: one instance per saved list, the window, the controller and
// the event loop.

#include <QApplication>
#include <QQuickWindow>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "platform/windows.hpp"

#include "core/version.hpp"
#include "platform/autostart.hpp"
#include "persistence/saved_state_file.hpp"
#include "ui/controller.hpp"
#include "ui/end_signals.hpp"
#include "ui/notifier.hpp"
#include "ui/services.hpp"
#include "ui/shell.hpp"
#include "ui/single_instance.hpp"
#include "ui/sync_runner.hpp"
#include "ui/tray.hpp"

#include <QtQml/qqmlextensionplugin.h>
Q_IMPORT_QML_PLUGIN(NabriPlugin)

namespace {

int run(int argc, char* argv[]) {
    // Widgets for the tray icon and its menu; the window stays Qt Quick.
    QApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("nabri"));
    QGuiApplication::setApplicationVersion(QString::fromUtf8(nabri::kVersion.data(), static_cast<qsizetype>(nabri::kVersion.size())));
    // Wayland desktops find the installed desktop entry (and its icon) by this name.
    QGuiApplication::setDesktopFileName(QString::fromUtf8(nabri::kAppId.data(), static_cast<qsizetype>(nabri::kAppId.size())));

    nabri::prepare_application();

    // Where the list lives, worked out once; its instance lock lies beside it.
    auto file = std::make_shared<nabri::SavedStateFile>(nabri::saved_state_path());
    nabri::SingleInstance instance(file->instance_key());
    // A second start on the same list brings the first one forward and leaves
    // quietly. A holder that does not answer (another computer sharing the
    // profile, or one here that hangs) is the person's to judge: asked, never
    // a silent end. A lock naming no one never gets this far: the claim waits
    // until it is clearly not one being written, and takes it over.
    nabri::Claim claim = file->claim();
    if (const auto* held = std::get_if<nabri::claim::AnotherRuns>(&claim)) {
        if (instance.activate_running(std::chrono::seconds{3})) return 0;
        if (!nabri::ask_to_open_locked_list(QString::fromStdString(held->computer))) return 0;
        claim = file->take_over();
        if (std::holds_alternative<nabri::claim::AnotherRuns>(claim)) {
            std::cerr << "Nabri is already running on this list but did not answer" << std::endl;
            return 0;
        }
    }
    if (const auto* unguarded = std::get_if<nabri::claim::Unguarded>(&claim)) {
        std::cerr << unguarded->reason << std::endl;
    } else {
        instance.listen();
        if (!instance.problem().isEmpty()) std::cerr << instance.problem().toStdString() << std::endl;
    }

    // Syncing with a server: the runner reads its settings beside the list
    // before the load, which hands them to the state.
    nabri::Controller* list = nullptr;
    nabri::SyncRunner runner(
        file->path(), [&list](nabri::Message message) { if (list) list->dispatch(std::move(message)); },
        [&list]() -> const nabri::Application& { return list->application(); },
        [](const std::string& line) { std::cerr << line << std::endl; });
    // Reminders tell through a desktop notification, or the tray's note.
    nabri::Tray tray;
    nabri::Shell* window = nullptr;
    nabri::Notifier notifier(
        &tray, {[&list](nabri::Message message) { if (list) list->dispatch(std::move(message)); },
                [&list, &window](const nabri::Uuid& task) {
                    if (list == nullptr || window == nullptr) return;
                    nabri::bring_to_front(window->window());
                    list->showTask(task);
                }});
    nabri::ShellServices services = nabri::real_services(file);
    services.show_reminders = [&notifier](const std::vector<nabri::FiredReminder>& reminders) {
        notifier.show(reminders);
    };
    services.prepare = [prepare = services.prepare, settings = runner.settings()] {
        auto environment = prepare();
        environment.sync = settings;
        return environment;
    };
    services.sync = [&runner](const nabri::Effect& effect) { runner.run(effect); };
    services.sync_password = [&runner](const QString& address, const QString& user, const QString& password) {
        runner.take_password(address, user, password);
    };
    services.updated = [&runner](const nabri::Changes& changes) { runner.after_update(changes); };
    nabri::Controller controller(std::move(services));
    list = &controller;
    nabri::Shell shell(controller);
    window = &shell;
    // Started with the computer: in the tray, with no window, where there is
    // a tray to come back from.
    const bool minimized = QCoreApplication::arguments().contains(QLatin1String(nabri::platform::kMinimizedArgument));
    if (!shell.open(!(minimized && nabri::Tray::available()))) {
        std::cerr << shell.error().toStdString() << std::endl;
        return 1;
    }
    QObject::connect(&instance, &nabri::SingleInstance::activationRequested, shell.window(),
                     [&shell] { nabri::bring_to_front(shell.window()); });

    tray.show();
    shell.use_tray(tray, &nabri::Tray::available);
    // The program ends when its window closes, not when the last window
    // goes: the window may be hidden in the tray, and the tray's menu and the
    // question windows come and go.
    QApplication::setQuitOnLastWindowClosed(false);
    // (By name: the signal's argument type is private to Qt Quick.)
    QObject::connect(shell.window(), SIGNAL(closing(QQuickCloseEvent*)), &app, SLOT(quit()), Qt::QueuedConnection);
    // Log-off and shutdown on Windows may end the process soon after these:
    // the last write and the lock's release do not wait for the end of main.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &controller, [&controller] { controller.flushOnExit(); });
    // Every quit passes here: the running save is finished and what it missed
    // written, once.
    nabri::SaveResult exit_write;
    QObject::connect(&app, &QGuiApplication::aboutToQuit, &controller, [&controller, &instance, &file, &exit_write, &notifier] {
        exit_write = controller.flushOnExit();
        notifier.close_shown();
        if (!exit_write) {
            instance.close();
            file->release();
        }
    });
    // Ended from outside (the session's end, Ctrl+C): as the window's closing.
    nabri::quit_on_end_signals(app);
    controller.start();
    const int status = QApplication::exec();

    // Nothing typed is lost: while the exit write fails, the person decides
    // whether to try again (closing the window has asked already).
    if (!shell.closed_with_save()) nabri::save_before_exit(controller, std::move(exit_write));
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    const int status = run(argc, argv);
#ifdef __MINGW32__
    // Everything is saved, closed and unlocked by now. MinGW's libstdc++ DLL
    // can hang in its own unloading after main returns (the process never
    // ends), so the process ends here without unloading its DLLs: they hold
    // nothing that is not already on disk.
    std::fflush(nullptr);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
#endif
    return status;
}
