#include "settings/user_config.hpp"

#ifndef TOML_HEADER_ONLY
#define TOML_HEADER_ONLY 1  // the same code builds for Windows without a compiled toml++
#endif
#define TOML_EXCEPTIONS 0  // errors come back as values from toml::parse
#include <toml++/toml.h>

#include "platform/read_file.hpp"
#include "settings/error_text.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace nabri {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 5> kKeys = {
    "task_remind_sound_file", "focus_time_as_secs", "relax_time_as_secs", "cycle_time", "is_count_down",
};

std::string where(const toml::source_region& region) {
    if (region.begin.line == 0) return {};
    std::ostringstream text;
    text << " (line " << region.begin.line << ", column " << region.begin.column << ")";
    return text.str();
}

SettingsError wrong_value(std::string_view key, const toml::node& node, std::string_view found,
                          std::string_view expected) {
    std::string text = "invalid ";
    text += found;
    text += ", expected ";
    text += expected;
    text += " for key `";
    text += key;
    text += "`";
    text += where(node.source());
    return SettingsError{std::move(text)};
}

SettingsError wrong_type(std::string_view key, const toml::node& node, std::string_view expected) {
    std::ostringstream found;
    found << "type: " << node.type();
    return wrong_value(key, node, found.str(), expected);
}

// An exact TOML integer within [0, max]; floats and other types are refused
// rather than converted.
std::optional<SettingsError> read_count(std::string_view key, const toml::node& node, std::int64_t max,
                                        std::string_view expected, std::uint64_t& out) {
    const auto* integer = node.as_integer();
    if (integer == nullptr) return wrong_type(key, node, expected);
    const std::int64_t value = integer->get();
    if (value < 0 || value > max) {
        return wrong_value(key, node, "value: integer `" + std::to_string(value) + "`", expected);
    }
    out = static_cast<std::uint64_t>(value);
    return std::nullopt;
}

std::optional<SettingsError> read_key(std::string_view key, const toml::node& node, UserConfig& config) {
    constexpr std::int64_t kAnyNonNegative = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMaxCycles = std::numeric_limits<std::uint32_t>::max();
    if (key == "task_remind_sound_file") {
        const auto* text = node.as_string();
        if (text == nullptr) return wrong_type(key, node, "a string");
        const std::string& utf8 = text->get();
        config.task_remind_sound_file = fs::path{std::u8string{utf8.begin(), utf8.end()}};
        return std::nullopt;
    }
    if (key == "focus_time_as_secs") {
        return read_count(key, node, kAnyNonNegative, "a non-negative integer", config.focus_time_as_secs);
    }
    if (key == "relax_time_as_secs") {
        return read_count(key, node, kAnyNonNegative, "a non-negative integer", config.relax_time_as_secs);
    }
    if (key == "cycle_time") {
        std::uint64_t cycles = 0;
        if (auto failure = read_count(key, node, kMaxCycles, "an integer from 0 to 4294967295", cycles)) {
            return failure;
        }
        config.cycle_time = static_cast<std::uint32_t>(cycles);
        return std::nullopt;
    }
    // is_count_down
    const auto* flag = node.as_boolean();
    if (flag == nullptr) return wrong_type(key, node, "a boolean");
    config.is_count_down = flag->get();
    return std::nullopt;
}

struct Entry {
    std::string_view key;
    const toml::node* node;
};

bool before(const Entry& a, const Entry& b) {
    const auto& pa = a.node->source().begin;
    const auto& pb = b.node->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
}

SettingsResult<UserConfig> from_table(const toml::table& table, const fs::path& sound_dir) {
    // The table is ordered by key; problems are reported in document order.
    std::vector<Entry> present;
    for (const std::string_view key : kKeys) {
        if (const toml::node* node = table.get(key)) present.push_back({key, node});
    }
    std::stable_sort(present.begin(), present.end(), before);

    UserConfig config = default_user_config(sound_dir);
    for (const Entry& entry : present) {
        if (auto failure = read_key(entry.key, *entry.node, config)) return *failure;
    }
    for (const std::string_view key : kKeys) {
        if (!table.contains(key)) return SettingsError{"missing field `" + std::string{key} + "`"};
    }
    return config;
}

}  // namespace

UserConfig default_user_config(const fs::path& sound_dir) {
    UserConfig config;
    config.task_remind_sound_file = sound_dir;
    config.task_remind_sound_file += "task_remind_sound.mp3";  // appended as it stands, no separator added
    return config;
}

namespace {

// The file's table: nothing when it is not a regular file.
SettingsResult<std::optional<toml::table>> parse_file(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return std::optional<toml::table>{};

    std::string text;
    error = platform::read_whole_file(file, text);
    if (error) return detail::path_error(file, error);

    // toml++ checks the UTF-8 (UTF-16 included) and skips a leading byte-order
    // mark; its messages name the line and column.
    toml::parse_result parsed = toml::parse(text);
    if (!parsed) {
        const toml::parse_error& problem = parsed.error();
        return SettingsError{std::string{problem.description()} + where(problem.source())};
    }
    return std::optional<toml::table>{std::move(parsed).table()};
}

std::optional<std::int32_t> year_named(std::string_view key) {
    if (key.size() != 4) return std::nullopt;
    std::int32_t year = 0;
    for (const char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        year = year * 10 + (c - '0');
    }
    if (year < 1901 || year > 2100) return std::nullopt;
    return year;
}

// An array of local dates, each within [first_year, last_year].
std::optional<SettingsError> read_dates(std::string_view key, const toml::node& node, std::int32_t first_year,
                                        std::int32_t last_year, std::vector<CivilDate>& out) {
    const std::string expected = "an array of dates from " + std::to_string(first_year) + " to " +
                                 std::to_string(last_year) + " (like " + std::to_string(last_year) + "-01-01)";
    const auto* array = node.as_array();
    if (array == nullptr) return wrong_type(key, node, expected);
    for (const toml::node& element : *array) {
        const auto* date = element.as_date();
        if (date == nullptr) return wrong_type(key, element, expected);
        const toml::date& d = date->get();
        if (d.year < first_year || d.year > last_year) {
            std::ostringstream found;
            found << "value: date `" << d << "`";
            return wrong_value(key, element, found.str(), expected);
        }
        out.push_back(CivilDate{d.year, d.month, d.day});
    }
    return std::nullopt;
}

SettingsResult<std::map<std::int32_t, OfficialYear>> official_years_of(const toml::table& table) {
    std::map<std::int32_t, OfficialYear> years;
    for (const auto& [name, node] : table) {
        const auto year = year_named(name.str());
        const auto* arrangement = node.as_table();
        if (!year || arrangement == nullptr) {
            return SettingsError{"expected a table named by a year from 1901 to 2100, found `" +
                                 std::string{name.str()} + "`" + where(node.source())};
        }
        OfficialYear& out = years[*year];
        std::vector<CivilDate> holidays;
        for (const auto& [key, value] : *arrangement) {
            std::optional<SettingsError> failure;
            if (key.str() == "holidays") {
                failure = read_dates(key.str(), value, *year - 1, *year, holidays);
            } else if (key.str() == "workdays") {
                failure = read_dates(key.str(), value, *year, *year, out.workdays);
            } else {
                failure = SettingsError{"unknown field `" + std::string{key.str()} + "`" + where(value.source())};
            }
            if (failure) return *failure;
        }
        for (const std::string_view key : {"holidays", "workdays"}) {
            if (!arrangement->contains(key)) {
                return SettingsError{"missing field `" + std::string{key} + "` in [" + std::string{name.str()} + "]"};
            }
        }
        for (const CivilDate& day : holidays) out.holidays.push_back(DayRange{day, day});
    }
    return years;
}

}  // namespace

SettingsResult<UserConfig> load_user_config(const fs::path& config_file, const fs::path& sound_dir) {
    auto parsed = parse_file(config_file);
    if (auto* failure = std::get_if<SettingsError>(&parsed)) return std::move(*failure);
    const auto& table = std::get<std::optional<toml::table>>(parsed);
    if (!table) return default_user_config(sound_dir);
    return from_table(*table, sound_dir);
}

SettingsResult<std::map<std::int32_t, OfficialYear>> load_official_years(const fs::path& file) {
    auto parsed = parse_file(file);
    if (auto* failure = std::get_if<SettingsError>(&parsed)) return std::move(*failure);
    const auto& table = std::get<std::optional<toml::table>>(parsed);
    if (!table) return std::map<std::int32_t, OfficialYear>{};
    return official_years_of(*table);
}

}  // namespace nabri
