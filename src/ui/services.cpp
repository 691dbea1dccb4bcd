#include "ui/services.hpp"

#include <atomic>
#include <iostream>
#include <memory>

#include "persistence/saved_state_file.hpp"
#include "settings/startup_environment.hpp"

namespace nabri {

ShellServices real_services(bool sole_instance, FileSystem& fs) {
    ShellServices s;
    s.core.now = [] { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); };
    s.core.new_id = random_uuid_v4;
    s.prepare = [] { return prepare_startup_environment(); };

    // A file that is there but could not be loaded is kept aside by the first
    // save that replaces it; after one successful save there is nothing left to keep.
    auto existing = std::make_shared<std::atomic<ExistingFile>>(ExistingFile::Replace);
    s.load = [existing, sole_instance, &fs] {
        const auto path = saved_state_path();
        if (sole_instance) remove_stale_temporaries(path, fs);
        LoadOutcome outcome = load_saved_state_at(path, fs);
        existing->store(outcome.existing);
        return std::move(outcome.result);
    };
    s.save = [existing, &fs](const SavedState& snapshot) {
        const SaveResult result = save_saved_state_at(saved_state_path(), snapshot, existing->load(), fs);
        if (!result) existing->store(ExistingFile::Replace);
        return result;
    };
    s.report = [](const std::string& line) { std::cerr << line << std::endl; };
    return s;
}

}  // namespace nabri
