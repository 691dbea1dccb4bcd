#include "ui/services.hpp"

#include <iostream>
#include <memory>
#include <utility>

#include "persistence/saved_state_file.hpp"
#include "settings/startup_environment.hpp"

namespace nabri {

ShellServices real_services(std::filesystem::path data_file, bool sole_instance, FileSystem& fs) {
    ShellServices s;
    s.core.now = [] { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); };
    s.core.new_id = random_uuid_v4;
    s.prepare = [] { return prepare_startup_environment(); };

    auto file = std::make_shared<SavedStateFile>(sole_instance, std::move(data_file), fs);
    s.load = [file] { return file->load(); };
    s.save = [file](const SavedState& snapshot) { return file->save(snapshot); };
    s.report = [](const std::string& line) { std::cerr << line << std::endl; };
    return s;
}

}  // namespace nabri
