#pragma once

// The optional user configuration, config.toml in the application home
// directory. Only ever read: a missing file means the defaults.

#include <cstdint>
#include <filesystem>

#include "settings/settings_error.hpp"

namespace nabri {

struct UserConfig {
    std::filesystem::path task_remind_sound_file;
    std::uint64_t focus_time_as_secs = 1500;
    std::uint64_t relax_time_as_secs = 300;
    std::uint32_t cycle_time = 4;
    bool is_count_down = false;

    friend bool operator==(const UserConfig&, const UserConfig&) = default;
};

// The defaults; the sound file sits directly in `sound_dir`, which ends with
// a separator.
UserConfig default_user_config(const std::filesystem::path& sound_dir);

// Reads `config_file` when it is a regular file (all five keys required,
// other keys ignored); otherwise returns the defaults and writes nothing.
SettingsResult<UserConfig> load_user_config(const std::filesystem::path& config_file,
                                            const std::filesystem::path& sound_dir);

}  // namespace nabri
