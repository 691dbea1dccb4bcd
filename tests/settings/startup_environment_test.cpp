#include "settings/startup_environment.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "core/app.hpp"
#include "support.hpp"

namespace nabri {
namespace {

using namespace nabri::test;

const std::string kBothLines = "the image dir is build complete!\nthe sound dir is build complete!\n";

struct EnvironmentCase {
    const char* name;
    friend void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }
    std::vector<std::pair<const char*, std::string>> files;  // relative to the scratch folder
    bool home_root_found;
    bool image_dir_returned;
    std::vector<std::string> problems;  // a part of each expected problem text
};

class PrepareStartupEnvironment : public ::testing::TestWithParam<EnvironmentCase> {
protected:
    TempDir scratch;
    fs::path work = scratch.make("work");
    fs::path root = scratch.make("roaming");
};

TEST_P(PrepareStartupEnvironment, ReturnsTheImageDirectoryAndOneLinePerProblem) {
    scratch.make("roaming/nabri");
    for (const auto& [name, text] : GetParam().files) write_file(scratch.path() / name, text);
    std::ostringstream out;

    const StartupEnvironment environment = prepare_startup_environment(
        out, fixed_lookups(work, GetParam().home_root_found ? std::optional{root} : std::nullopt));

    EXPECT_EQ(environment.image_dir, GetParam().image_dir_returned ? fs::path{dir_text(work / "image")} : fs::path{});
    ASSERT_EQ(environment.problems.size(), GetParam().problems.size());
    for (std::size_t i = 0; i < environment.problems.size(); ++i) {
        EXPECT_NE(environment.problems[i].find(GetParam().problems[i]), std::string::npos) << environment.problems[i];
        EXPECT_EQ(environment.problems[i].find('\n'), std::string::npos) << environment.problems[i];
    }
}

const std::string kValidConfig =
    "task_remind_sound_file = 'a.mp3'\nfocus_time_as_secs = 1\nrelax_time_as_secs = 2\n"
    "cycle_time = 3\nis_count_down = true\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareStartupEnvironment,
    ::testing::Values(
        EnvironmentCase{"NoConfiguration", {}, true, true, {}},
        EnvironmentCase{"ValidConfiguration", {{"roaming/nabri/config.toml", kValidConfig}}, true, true, {}},
        EnvironmentCase{"BadConfiguration",
                        {{"roaming/nabri/config.toml", "cycle_time = -1\n"}},
                        true,
                        true,
                        {"cycle_time"}},
        // Without directories there is no configuration to read: one problem only.
        EnvironmentCase{"ImageBlocked",
                        {{"work/image", "file"}, {"roaming/nabri/config.toml", ""}},
                        true,
                        false,
                        {"image"}},
        EnvironmentCase{"HomeRootMissing", {}, false, false, {"没有找到home root dir."}},
        // Added official years: a bad file is reported and left out, the start goes on.
        EnvironmentCase{"BadOfficialYears",
                        {{"roaming/nabri/cn-holidays.toml", "[2027]\nholidays = [\"2027-01-01\"]\nworkdays = []\n"}},
                        true,
                        true,
                        {"cn-holidays.toml ignored: "}}),
    [](const auto& info) { return std::string{info.param.name}; });

// Plugged into the core, a configuration problem is reported by the startup
// transition, which still reaches the ready state with the image directory.
TEST(PrepareStartupEnvironmentPlug, ProblemsBecomeReportsOfTheStartupTransition) {
    TempDir scratch;
    const fs::path work = scratch.make("work");
    const fs::path root = scratch.make("roaming");
    scratch.make("roaming/nabri");
    write_file(root / "nabri" / "config.toml", "");
    std::ostringstream out;
    Services services;
    services.now = [] { return UtcInstant{}; };

    Application app = Loading{};
    const Effects effects =
        update(app, msg::Loaded{LoadError::File, prepare_startup_environment(out, fixed_lookups(work, root))}, services);

    ASSERT_TRUE(std::holds_alternative<Ready>(app));
    EXPECT_EQ(std::get<Ready>(app).state.image_dir, fs::path{dir_text(work / "image")});
    EXPECT_EQ(effects, (Effects{effect::ReportProblem{"missing field `task_remind_sound_file`"},
                                effect::Focus{focus::NewTask{}}}));
    EXPECT_EQ(out.str(), kBothLines);
}

TEST(PrepareStartupEnvironmentOfficialYears, AreReadBesideTheConfiguration) {
    TempDir scratch;
    const fs::path work = scratch.make("work");
    const fs::path root = scratch.make("roaming");
    scratch.make("roaming/nabri");
    write_file(root / "nabri" / "cn-holidays.toml",
               "# 2027, as its notice will say\n"
               "[2027]\n"
               "holidays = [2026-12-31, 2027-01-01, 2027-02-05]\n"
               "workdays = [2027-02-06]\n");
    std::ostringstream out;
    const StartupEnvironment environment = prepare_startup_environment(out, fixed_lookups(work, root));
    EXPECT_TRUE(environment.problems.empty()) << environment.problems.front();
    ASSERT_EQ(environment.official_years.size(), 1U);
    const OfficialYear& year = environment.official_years.at(2027);
    EXPECT_EQ(year.holidays, (std::vector<DayRange>{{{2026, 12, 31}, {2026, 12, 31}},
                                                    {{2027, 1, 1}, {2027, 1, 1}},
                                                    {{2027, 2, 5}, {2027, 2, 5}}}));
    EXPECT_EQ(year.workdays, (std::vector<CivilDate>{{2027, 2, 6}}));
}

// The default call: the process's working directory, the real per-user
// folder, standard output.
TEST(PrepareStartupEnvironmentDefault, UsesTheWorkingDirectoryAndTheUserFolder) {
    TempDir scratch;
    const fs::path work = scratch.make("work");
    const WorkingDirectory in(work);
#ifndef _WIN32
    const fs::path root = scratch.make("xdg");
    const ScopedEnvironmentVariable xdg("XDG_DATA_HOME", root.string());
    testing::internal::CaptureStdout();
#endif

    const StartupEnvironment environment = prepare_startup_environment();

#ifndef _WIN32
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kBothLines);
    EXPECT_TRUE(fs::is_directory(root / "nabri"));
    EXPECT_FALSE(fs::exists(root / "nabri" / "config.toml"));
#endif
    EXPECT_EQ(environment.image_dir, fs::path{dir_text(fs::current_path() / "image")});
    EXPECT_TRUE(environment.problems.empty()) << environment.problems.front();
    EXPECT_EQ(entries(work), (std::set<std::string>{"image", "sound"}));
}

}  // namespace
}  // namespace nabri
