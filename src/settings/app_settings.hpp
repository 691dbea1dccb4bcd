#pragma once

// The program's directories: image and sound in the working directory, the
// home directory nabri in the roaming application-data folder.

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

#include "settings/settings_error.hpp"

namespace nabri {

struct AppSettings {
    std::string app_name;
    std::string version;
    std::filesystem::path image_dir;  // ends with the platform separator
    std::filesystem::path sound_dir;  // ends with the platform separator
    std::filesystem::path home_dir;
    std::filesystem::path config_file;
    std::filesystem::path db_file;

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// Where the working directory and the home root come from; tests hand in
// their own folders instead of the process's.
struct FolderLookups {
    std::function<std::optional<std::filesystem::path>(std::error_code&)> current_directory;
    std::function<std::optional<std::filesystem::path>()> home_root;
};

// The real lookups: the process's working directory and the roaming
// application-data folder.
FolderLookups platform_folder_lookups();

// Creates the missing directories, one level each (the home on Linux and
// other non-Windows systems with its missing parents, since the data home may
// not exist yet), and writes one line to `out` for each of image and sound
// that it created. Never creates the
// configuration or database file.
SettingsResult<AppSettings> prepare_directories(std::ostream& out, const FolderLookups& lookups);

// The same with the real lookups, writing to standard output.
SettingsResult<AppSettings> prepare_directories();

}  // namespace nabri
