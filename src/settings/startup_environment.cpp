#include "settings/startup_environment.hpp"

#include <iostream>
#include <utility>
#include <variant>

#include "settings/user_config.hpp"

namespace nabri {

StartupEnvironment prepare_startup_environment(std::ostream& out, const FolderLookups& lookups) {
    StartupEnvironment environment;

    SettingsResult<AppSettings> directories = prepare_directories(out, lookups);
    if (auto* failure = std::get_if<SettingsError>(&directories)) {
        // Without the record there is no configuration path to read.
        environment.problems.push_back(std::move(failure->text));
        return environment;
    }
    const AppSettings& settings = std::get<AppSettings>(directories);
    environment.image_dir = settings.image_dir;

    SettingsResult<UserConfig> config = load_user_config(settings.config_file, settings.sound_dir);
    if (auto* failure = std::get_if<SettingsError>(&config)) environment.problems.push_back(std::move(failure->text));
    return environment;
}

StartupEnvironment prepare_startup_environment() {
    return prepare_startup_environment(std::cout, platform_folder_lookups());
}

}  // namespace nabri
