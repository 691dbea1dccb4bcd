#include "ui/services.hpp"

#include <iostream>
#include <utility>

#include "settings/startup_environment.hpp"

namespace nabri {

ShellServices real_services(std::shared_ptr<SavedStateFile> file) {
    ShellServices s;
    s.core.now = [] { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); };
    s.core.new_id = random_uuid_v4;
    s.prepare = [] { return prepare_startup_environment(); };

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
