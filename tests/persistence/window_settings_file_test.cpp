/*
 * Checks that two window settings survive a trip through JSON text and through a file kept beside
 * the list file. The first two tests work on strings alone: one writes and reads back, the other
 * reads hand-written JSON. The last two use a temporary directory, where load gives a value or
 * none together with a problem text. No value and an empty problem means the file was not there.
 */
#include "persistence/window_settings_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "persistence/file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace nabri {
namespace {

using namespace std::chrono;
using test::bytes_of;
using test::names_in;
using test::put;
using test::TempDir;
namespace fs = std::filesystem;

// Fixed so that the name of a set-aside file can be foretold: this instant becomes the suffix
// 20261218T020304Z.
const UtcInstant kNow = sys_days{2026y / 12 / 18} + hours{2} + minutes{3} + seconds{4};

TEST(WindowSettingsText, EverySettingReadsBackAsWritten) {
    // Three states of the choice times two of the flag make six round trips; an unset choice must
    // come back unset, not as false.
    for (const std::optional<bool> close : {std::optional<bool>{}, std::optional<bool>{true}, std::optional<bool>{false}}) {
        for (const bool shown : {false, true}) {
            const WindowSettings settings{close, shown};
            EXPECT_EQ(read_window_settings(write_window_settings(settings)), settings);
        }
    }
    EXPECT_EQ(write_window_settings({}), "{\"close_to_tray\":null,\"tray_note_shown\":false}\n");
}

TEST(WindowSettingsText, OnlyTheWrittenFormReads) {
    struct Case {
        const char* text;
        // Empty where the whole text is refused; a half-read pair is not accepted.
        std::optional<WindowSettings> read;
    };
    const Case cases[] = {
        {R"({"tray_note_shown": true, "close_to_tray": false})", WindowSettings{false, true}},
        // A later version's member is left alone.
        {R"({"close_to_tray": true, "tray_note_shown": false, "later": [1]})", WindowSettings{true, false}},
        {R"({"close_to_tray": true})", std::nullopt},
        {R"({"tray_note_shown": false})", std::nullopt},
        {R"({"close_to_tray": 1, "tray_note_shown": false})", std::nullopt},
        {R"({"close_to_tray": "true", "tray_note_shown": false})", std::nullopt},
        {R"({"close_to_tray": null, "tray_note_shown": null})", std::nullopt},
        {R"([true, false])", std::nullopt},
        {R"({"close_to_tray": null, "tray_note_shown": false)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(read_window_settings(c.text), c.read) << c.text;
}

TEST(WindowSettingsFile, MissingMeansTheDefaultsAndASaveLoadsBackBesideTheList) {
    TempDir dir;
    const fs::path list = dir.path() / "nabri.json";
    put(list, "not read");
    WindowSettingsFile file(list);
    const auto missing = file.load(kNow);
    EXPECT_FALSE(missing.value);
    EXPECT_EQ(missing.problem, "");
    ASSERT_EQ(file.save(WindowSettings{true, true}), std::nullopt);
    // This save meets an existing file, so its false must replace the first save's true. The
    // directory listing below also shows that no temporary file stays behind.
    ASSERT_EQ(file.save(WindowSettings{false, true}), std::nullopt);
    EXPECT_EQ(file.load(kNow).value, (WindowSettings{false, true}));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"nabri.json", "settings.json"}));
    EXPECT_EQ(bytes_of(list), "not read");
}

TEST(WindowSettingsFile, ADamagedFileIsSetAsideWithOneLine) {
    TempDir dir;
    WindowSettingsFile file(dir.path() / "nabri.json");
    put(file.path(), "{\"close_to_tray\": tru");
    const auto damaged = file.load(kNow);
    EXPECT_FALSE(damaged.value);
    EXPECT_NE(damaged.problem.find("settings.json"), std::string::npos) << damaged.problem;
    EXPECT_EQ(damaged.problem.find('\n'), std::string::npos) << damaged.problem;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"settings.json.unreadable-20261218T020304Z"});
    // The first load renamed the file, so this one finds none and the problem is told once.
    const auto again = file.load(kNow);
    EXPECT_FALSE(again.value);
    EXPECT_EQ(again.problem, "");
}

}  // namespace
}  // namespace nabri
