#include "settings/startup_environment.hpp"

#include <iostream>
#include <utility>
#include <variant>

#include "settings/user_config.hpp"

namespace nabri {

namespace fs = std::filesystem;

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

    // A bad file of added years is reported and left out; the bundled ones stay.
    const fs::path official_file = settings.config_file.parent_path() / kOfficialDaysFileName;
    auto official = load_official_years(official_file);
    if (auto* failure = std::get_if<SettingsError>(&official)) {
        environment.problems.push_back(std::string{kOfficialDaysFileName} + " ignored: " + failure->text);
    } else {
        environment.official_years = std::move(std::get<0>(official));
    }
    return environment;
}

StartupEnvironment prepare_startup_environment() {
    return prepare_startup_environment(std::cout, platform_folder_lookups());
}

}  // namespace nabri
