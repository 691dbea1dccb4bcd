#include "settings/user_config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support.hpp"

namespace nabri {
namespace {

using namespace nabri::test;

// The five keys with the values of a user whose sound directory is E:\work\sound\.
const std::vector<std::pair<std::string, std::string>> kValidLines = {
    {"task_remind_sound_file", R"(task_remind_sound_file = 'E:\work\sound\task_remind_sound.mp3')"},
    {"focus_time_as_secs", "focus_time_as_secs = 1500"},
    {"relax_time_as_secs", "relax_time_as_secs = 300"},
    {"cycle_time", "cycle_time = 4"},
    {"is_count_down", "is_count_down = false"},
};

// The valid file with some lines replaced; an empty replacement drops the line.
std::string config_text(const std::vector<std::pair<std::string, std::string>>& replaced = {}) {
    std::string text;
    for (const auto& [key, line] : kValidLines) {
        std::string chosen = line;
        for (const auto& [other, replacement] : replaced) {
            if (other == key) chosen = replacement;
        }
        if (!chosen.empty()) text += chosen + "\n";
    }
    return text;
}

std::string utf16le(std::string_view ascii, bool with_bom) {
    std::string out = with_bom ? std::string{"\xFF\xFE"} : std::string{};
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

const UserConfig kExampleConfig{fs::path{u8R"(E:\work\sound\task_remind_sound.mp3)"}, 1500, 300, 4, false};

class LoadUserConfig : public ::testing::Test {
protected:
    TempDir scratch;
    fs::path home = scratch.make("nabri");
    fs::path config_file = home / "config.toml";
    fs::path sound_dir = dir_text(scratch.path() / "sound");

    UserConfig defaults() const {
        return UserConfig{fs::path{sound_dir.native() + fs::path{"task_remind_sound.mp3"}.native()}, 1500, 300, 4,
                          false};
    }
};

TEST_F(LoadUserConfig, MissingFileGivesTheDefaultsAndStaysMissing) {
    const auto result = load_user_config(config_file, sound_dir);

    ASSERT_TRUE(std::holds_alternative<UserConfig>(result));
    EXPECT_EQ(std::get<UserConfig>(result), defaults());
    EXPECT_FALSE(fs::exists(config_file));
    EXPECT_TRUE(entries(home).empty());
}

TEST_F(LoadUserConfig, DirectoryNamedConfigGivesTheDefaults) {
    fs::create_directory(config_file);

    const auto result = load_user_config(config_file, sound_dir);

    ASSERT_TRUE(std::holds_alternative<UserConfig>(result));
    EXPECT_EQ(std::get<UserConfig>(result), defaults());
    EXPECT_TRUE(fs::is_directory(config_file));
}

struct LoadsCase {
    const char* name;
    friend void PrintTo(const LoadsCase& c, std::ostream* os) { *os << c.name; }
    std::string text;
    UserConfig expected;
};

class LoadUserConfigLoads : public LoadUserConfig, public ::testing::WithParamInterface<LoadsCase> {};

TEST_P(LoadUserConfigLoads, ReadsTheFiveKeys) {
    write_file(config_file, GetParam().text);

    const auto result = load_user_config(config_file, sound_dir);

    ASSERT_TRUE(std::holds_alternative<UserConfig>(result)) << std::get<SettingsError>(result).text;
    EXPECT_EQ(std::get<UserConfig>(result), GetParam().expected);
    EXPECT_EQ(read_file(config_file), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadUserConfigLoads,
    ::testing::Values(
        LoadsCase{"Example", config_text(), kExampleConfig},
        LoadsCase{"ByteOrderMark", "\xEF\xBB\xBF" + config_text(), kExampleConfig},
        LoadsCase{"ExtraKeysAndTablesInAnyOrder",
                  "# reminder settings\n"
                  "is_count_down = true\n"
                  "volume = 0.5\n"
                  "cycle_time = 4294967295\n"
                  "relax_time_as_secs = 0   # no rest\n"
                  "ui.scale = 2\n"
                  "focus_time_as_secs = 9223372036854775807\n"
                  "task_remind_sound_file = \"sounds/提醒 声.mp3\"\n"
                  "[window]\nwidth = 500\ncycle_time = 'inside another table'\n"
                  "[[history]]\nday = 2026-12-15\n",
                  UserConfig{fs::path{u8"sounds/提醒 声.mp3"}, 9223372036854775807ULL, 0, 4294967295U, true}}),
    [](const auto& info) { return std::string{info.param.name}; });

struct FailsCase {
    const char* name;
    friend void PrintTo(const FailsCase& c, std::ostream* os) { *os << c.name; }
    std::string bytes;
    std::vector<std::string> mentioned;  // each must appear in the error text
    std::string not_mentioned = {};
};

class LoadUserConfigFails : public LoadUserConfig, public ::testing::WithParamInterface<FailsCase> {};

TEST_P(LoadUserConfigFails, ReportsTheReadersTextAndLeavesTheFile) {
    write_file(config_file, GetParam().bytes);

    const auto result = load_user_config(config_file, sound_dir);

    ASSERT_TRUE(std::holds_alternative<SettingsError>(result));
    const std::string& text = std::get<SettingsError>(result).text;
    for (const auto& part : GetParam().mentioned) EXPECT_NE(text.find(part), std::string::npos) << text;
    if (!GetParam().not_mentioned.empty()) {
        EXPECT_EQ(text.find(GetParam().not_mentioned), std::string::npos) << text;
    }
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(read_file(config_file), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadUserConfigFails,
    ::testing::Values(
        FailsCase{"Empty", "", {"missing field `task_remind_sound_file`"}},
        FailsCase{"LastKeyMissing", config_text({{"is_count_down", ""}}), {"missing field `is_count_down`"}},
        FailsCase{"FirstMissingInFieldOrder",
                  config_text({{"relax_time_as_secs", ""}, {"cycle_time", ""}}),
                  {"missing field `relax_time_as_secs`"}},
        FailsCase{"NegativeFocusTime",
                  config_text({{"focus_time_as_secs", "focus_time_as_secs = -1"}}),
                  {"focus_time_as_secs", "-1", "line 2, column"}},
        FailsCase{"NegativeRelaxTime",
                  config_text({{"relax_time_as_secs", "relax_time_as_secs = -300"}}),
                  {"relax_time_as_secs", "line 3, column"}},
        FailsCase{"CycleCountAboveU32",
                  config_text({{"cycle_time", "cycle_time = 4294967296"}}),
                  {"cycle_time", "4294967296", "line 4, column"}},
        FailsCase{"CycleCountAsString",
                  config_text({{"cycle_time", "cycle_time = \"4\""}}),
                  {"cycle_time", "string", "line 4, column"}},
        FailsCase{"CycleCountAsTable",
                  config_text({{"cycle_time", ""}}) + "[cycle_time]\nvalue = 4\n",
                  {"cycle_time", "table"}},
        FailsCase{"CountDownAsInteger",
                  config_text({{"is_count_down", "is_count_down = 1"}}),
                  {"is_count_down", "integer", "line 5, column"}},
        FailsCase{"FloatForInteger",
                  config_text({{"focus_time_as_secs", "focus_time_as_secs = 1500.0"}}),
                  {"focus_time_as_secs", "floating-point"}},
        FailsCase{"SoundFileAsInteger",
                  config_text({{"task_remind_sound_file", "task_remind_sound_file = 3"}}),
                  {"task_remind_sound_file", "integer"}},
        FailsCase{"FirstProblemInDocumentOrder",
                  "is_count_down = 1\ncycle_time = \"4\"\n",
                  {"is_count_down", "line 1"},
                  "cycle_time"},
        FailsCase{"WrongTypeBeforeMissingKey", "cycle_time = \"4\"\n", {"cycle_time"}, "missing field"},
        FailsCase{"DuplicateKey", config_text() + "cycle_time = 4\n", {"cycle_time", "line 6, column"}},
        FailsCase{"SyntaxError",
                  config_text({{"relax_time_as_secs", "relax_time_as_secs = "}}),
                  {"line 3, column"}},
        FailsCase{"Utf16WithByteOrderMark", utf16le(config_text(), true), {"utf-8", "line 1, column 1"}},
        FailsCase{"Utf16WithoutByteOrderMark", utf16le(config_text(), false), {"line 1, column"}},
        FailsCase{"Latin1InAComment", config_text() + "# caf\xE9\n", {"utf-8", "line 6, column"}}),
    [](const auto& info) { return std::string{info.param.name}; });

}  // namespace
}  // namespace nabri

namespace nabri {
namespace {

using namespace nabri::test;

// cn-holidays.toml is read strictly: anything but tables of years with
// exactly their two arrays of dates refuses the whole file.
TEST(LoadOfficialYears, RefusesAnythingButTheDocumentedForm) {
    TempDir scratch;
    const fs::path file = scratch.make("nabri") / "cn-holidays.toml";
    const auto years = load_official_years(file);
    ASSERT_TRUE((std::holds_alternative<std::map<std::int32_t, OfficialYear>>(years)));
    EXPECT_TRUE((std::get<std::map<std::int32_t, OfficialYear>>(years).empty())) << "a missing file adds nothing";

    const struct {
        const char* name;
        const char* text;
        const char* problem;  // a part of it
    } cases[] = {
        {"dates as text", "[2027]\nholidays = [\"2027-01-01\"]\nworkdays = []\n", "`holidays`"},
        {"a date of another year", "[2027]\nholidays = [2027-01-01]\nworkdays = [2028-01-01]\n", "2028-01-01"},
        {"a holiday two years back", "[2027]\nholidays = [2025-12-31]\nworkdays = []\n", "2025-12-31"},
        {"a date and time", "[2027]\nholidays = [2027-01-01T00:00:00]\nworkdays = []\n", "`holidays`"},
        {"workdays missing", "[2027]\nholidays = [2027-01-01]\n", "missing field `workdays`"},
        {"another key", "[2027]\nholidays = []\nworkdays = []\nnote = 1\n", "unknown field `note`"},
        {"not a year", "[next]\nholidays = []\nworkdays = []\n", "`next`"},
        {"a year beyond the lunar table's", "[2101]\nholidays = []\nworkdays = []\n", "`2101`"},
        {"a key at the top", "holidays = []\n", "`holidays`"},
        {"broken TOML", "[2027\n", "line 1"},
    };
    for (const auto& c : cases) {
        write_file(file, c.text);
        const auto result = load_official_years(file);
        ASSERT_TRUE(std::holds_alternative<SettingsError>(result)) << c.name;
        EXPECT_NE(std::get<SettingsError>(result).text.find(c.problem), std::string::npos)
            << c.name << ": " << std::get<SettingsError>(result).text;
    }
}

}  // namespace
}  // namespace nabri
