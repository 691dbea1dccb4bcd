#include "settings/app_settings.hpp"

#include <iostream>
#include <string_view>
#include <utility>

#include "core/version.hpp"
#include "platform/user_folders.hpp"
#include "platform/text.hpp"
#include "settings/error_text.hpp"

namespace nabri {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHomeRootMissing = "没有找到home root dir.";

// `dir` followed by the platform separator, so that file names can be
// appended to it as they stand.
fs::path with_separator(const fs::path& dir) { return dir / ""; }

// Creates `dir` unless it already is a directory, with its missing parents
// when asked. A path whose metadata cannot be read counts as missing; the
// creation then reports why.
std::optional<SettingsError> ensure_directory(const fs::path& dir, bool& created, bool with_parents = false) {
    created = false;
    std::error_code error;
    if (fs::is_directory(dir, error)) return std::nullopt;
    error.clear();
    created = with_parents ? fs::create_directories(dir, error) : fs::create_directory(dir, error);
    if (error) return detail::path_error(dir, error);
    return std::nullopt;
}

// The image and sound directories announce their creation on the console.
std::optional<SettingsError> ensure_announced_directory(const fs::path& dir, std::string_view line,
                                                        std::ostream& out) {
    bool created = false;
    if (auto failure = ensure_directory(dir, created)) return failure;
    if (created) out << line << '\n' << std::flush;
    return std::nullopt;
}

}  // namespace

FolderLookups platform_folder_lookups() {
    return FolderLookups{platform::current_directory, platform::roaming_app_data};
}

SettingsResult<AppSettings> prepare_directories(std::ostream& out, const FolderLookups& lookups) {
    std::error_code error;
    const std::optional<fs::path> working_dir = lookups.current_directory(error);
    if (!working_dir) return SettingsError{error_text(error)};

    const std::optional<fs::path> home_root = lookups.home_root();
    if (!home_root) return SettingsError{std::string{kHomeRootMissing}};

    AppSettings settings;
    settings.app_name = "nabri";
    settings.version = std::string{kVersion};

    settings.home_dir = *home_root / "nabri";
    bool created = false;
#ifdef _WIN32
    constexpr bool kHomeRootMayBeMissing = false;  // the roaming folder always exists
#else
    constexpr bool kHomeRootMayBeMissing = true;  // ~/.local/share need not exist yet
#endif
    if (auto failure = ensure_directory(settings.home_dir, created, kHomeRootMayBeMissing)) return *failure;
    settings.db_file = settings.home_dir / "sqlite.db";
    settings.config_file = settings.home_dir / "config.toml";

    const fs::path image = *working_dir / "image";
    settings.image_dir = with_separator(image);
    if (auto failure = ensure_announced_directory(image, "the image dir is build complete!", out)) return *failure;

    const fs::path sound = *working_dir / "sound";
    settings.sound_dir = with_separator(sound);
    if (auto failure = ensure_announced_directory(sound, "the sound dir is build complete!", out)) return *failure;

    return settings;
}

SettingsResult<AppSettings> prepare_directories() { return prepare_directories(std::cout, platform_folder_lookups()); }

}  // namespace nabri
