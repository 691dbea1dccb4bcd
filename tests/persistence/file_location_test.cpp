// Where the saved list lies, and that load and save go there.

#include <gtest/gtest.h>

#include "persistence/saved_state_file.hpp"
#include "platform/user_folders.hpp"
#include "file_helpers.hpp"
#include "sample_states.hpp"
#include "support/environment_variable.hpp"
#include "support/temp_dir.hpp"

namespace nabri {
namespace {

using namespace test;

#ifndef _WIN32

TEST(SavedStatePath, FollowsTheDataHomeRules) {
    const fs::path cwd = fs::current_path() / "nabri.json";
    const struct {
        const char* xdg;
        const char* home;
        fs::path expected;
    } cases[] = {
        {"/xdg/data", "/home/u", "/xdg/data/morrowfen/Nabri/data/nabri.json"},
        {nullptr, "/home/u", "/home/u/.local/share/morrowfen/Nabri/data/nabri.json"},
        {"", "/home/u", "/home/u/.local/share/morrowfen/Nabri/data/nabri.json"},
        {"relative/xdg", "/home/u", "/home/u/.local/share/morrowfen/Nabri/data/nabri.json"},
        {"/xdg/data", nullptr, "/xdg/data/morrowfen/Nabri/data/nabri.json"},
        {nullptr, nullptr, cwd},
        {"relative/xdg", "relative/home", cwd},
        {"", "", cwd},
    };
    for (const auto& c : cases) {
        ScopedEnvironmentVariable xdg{"XDG_DATA_HOME", c.xdg};
        ScopedEnvironmentVariable home{"HOME", c.home};
        EXPECT_EQ(saved_state_path(), c.expected) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

TEST(SavedStatePath, LoadAndSaveUseIt) {
    TempDir dir;
    ScopedEnvironmentVariable xdg{"XDG_DATA_HOME", dir.path().c_str()};
    ASSERT_EQ(saved_state_path(), dir.path() / "morrowfen" / "Nabri" / "data" / "nabri.json");
    const fs::path file = saved_state_path();

    EXPECT_EQ(load_saved_state_at(file).result, LoadResult{LoadError::File});  // first start
    EXPECT_EQ(save_saved_state_at(file, example_state(), ExistingFile::Replace), std::nullopt);
    EXPECT_EQ(bytes_of(file), test::kExampleText);
    EXPECT_EQ(loaded(load_saved_state_at(file)), example_state());
}

#else

TEST(SavedStatePath, IsUnderTheRoamingFolder) {
    const auto roaming = platform::roaming_app_data();
    ASSERT_TRUE(roaming);
    EXPECT_EQ(saved_state_path(), *roaming / "morrowfen" / "Nabri" / "data" / "nabri.json");
}

TEST(SavedStatePath, LoadAndSaveUseIt) {
    const fs::path file = saved_state_path();
    // Runs in a throwaway Wine prefix; on a real machine never touch a user's list.
    if (fs::exists(file)) GTEST_SKIP() << "a saved list already exists at " << file;
    EXPECT_EQ(load_saved_state_at(file).result, LoadResult{LoadError::File});
    EXPECT_EQ(save_saved_state_at(file, example_state(), ExistingFile::Replace), std::nullopt);
    EXPECT_EQ(bytes_of(file), test::kExampleText);
    EXPECT_EQ(loaded(load_saved_state_at(file)), example_state());
    std::error_code ignored;
    fs::remove(file, ignored);
}

#endif

}  // namespace
}  // namespace nabri
