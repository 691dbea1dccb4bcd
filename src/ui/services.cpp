#include "ui/services.hpp"

#include <QCoreApplication>

#include <iostream>
#include <utility>

#include "persistence/sync_files.hpp"
#include "persistence/window_settings_file.hpp"
#include "platform/autostart.hpp"
#include "platform/text.hpp"
#include "settings/startup_environment.hpp"
#include "ui/qt_path.hpp"

namespace nabri {

ShellServices real_services(std::shared_ptr<SavedStateFile> file) {
    ShellServices s;
    s.core.now = [] { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); };
    s.core.new_id = random_uuid_v4;
    auto window_settings = std::make_shared<WindowSettingsFile>(file->path());
    // Read before the load, on its worker; written on the GUI thread only
    // after the load has delivered, so never both at once.
    auto reminder_records = std::make_shared<ReminderFile>(file->path());
    s.prepare = [window_settings, reminder_records, now = s.core.now] {
        StartupEnvironment environment = prepare_startup_environment();
        SideFileLoad<WindowSettings> settings = window_settings->load(now());
        if (settings.value) environment.window = *settings.value;
        if (!settings.problem.empty()) environment.problems.push_back(std::move(settings.problem));
        SideFileLoad<ReminderRecords> records = reminder_records->load(now());
        if (records.value) environment.reminder_records = std::move(*records.value);
        if (!records.problem.empty()) environment.problems.push_back(std::move(records.problem));
        environment.start_with_computer = platform::starts_with_computer();
        return environment;
    };
    s.save_window_settings = [window_settings](const WindowSettings& settings) { return window_settings->save(settings); };
    s.save_reminder_records = [reminder_records](const ReminderRecords& records) {
        return reminder_records->save(records);
    };
    s.set_start_with_computer = [program = std_path(QCoreApplication::applicationFilePath())](bool on) -> std::string {
        const std::error_code error = platform::set_start_with_computer(on, program);
        if (!error) return {};
        return std::string{on ? "starting with the computer could not be set up: "
                              : "starting with the computer could not be switched off: "} +
               error_text(error);
    };
    s.starts_with_computer = [] { return platform::starts_with_computer(); };

    s.load = [file] { return file->load(); };
    s.save = [file](const SavedState& snapshot) { return file->save(snapshot); };
    s.outside_kept = [file] { return file->take_outside_kept(); };
    s.backups = [file] { return file->backups(); };
    s.restore = [file](const std::filesystem::path& copy, const SavedState& current) {
        return file->restore(copy, current);
    };
    s.keep_conflict_copy = [file](const SavedState& copy) { return file->keep_conflict_copy(copy); };
    s.report = [](const std::string& line) { std::cerr << line << std::endl; };
    return s;
}

}  // namespace nabri
