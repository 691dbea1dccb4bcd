#pragma once

// The optional user configuration, config.toml in the application home
// directory. Only ever read: a missing file means the defaults.

#include <cstdint>
#include <filesystem>
#include <map>

#include "core/official_days.hpp"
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

// The official arrangements a user added, cn-holidays.toml beside
// config.toml: a table per year, `[2027]`, holding exactly `holidays` and
// `workdays`, arrays of TOML local dates (2027-02-06, unquoted). Holidays lie
// in that year or the year before (元旦 may begin on 31 December), workdays in
// that year. Years 1901..2100. A missing file adds nothing; a file that breaks
// any of this is refused whole.
inline constexpr const char* kOfficialDaysFileName = "cn-holidays.toml";
SettingsResult<std::map<std::int32_t, OfficialYear>> load_official_years(const std::filesystem::path& file);

}  // namespace nabri
