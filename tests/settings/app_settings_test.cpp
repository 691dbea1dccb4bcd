#include "core/version.hpp"
#include "settings/app_settings.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "platform/text.hpp"
#include "platform/user_folders.hpp"
#include "settings/user_config.hpp"
#include "support.hpp"

#ifdef _WIN32
#include <cwchar>
#include <cstdlib>
#endif

namespace nabri {
namespace {

using namespace nabri::test;

const std::string kImageLine = "the image dir is build complete!\n";
const std::string kSoundLine = "the sound dir is build complete!\n";
const std::string kHomeRootMissing = "没有找到home root dir.";

class PrepareDirectories : public ::testing::Test {
protected:
    TempDir scratch;
    fs::path work = scratch.make("work");
    fs::path root = scratch.make("roaming");

    SettingsResult<AppSettings> run(const FolderLookups& lookups) {
        std::ostringstream out;
        auto result = prepare_directories(out, lookups);
        printed = out.str();
        return result;
    }
    SettingsResult<AppSettings> run() { return run(fixed_lookups(work, root)); }

    std::string printed;
};

TEST_F(PrepareDirectories, FirstStartCreatesTheThreeDirectoriesAndAnnouncesImageThenSound) {
    const auto result = run();

    ASSERT_TRUE(std::holds_alternative<AppSettings>(result)) << std::get<SettingsError>(result).text;
    const AppSettings expected{
        "nabri",
        std::string{kVersion},
        dir_text(work / "image"),
        dir_text(work / "sound"),
        root / "nabri",
        root / "nabri" / "config.toml",
        root / "nabri" / "sqlite.db",
    };
    EXPECT_EQ(std::get<AppSettings>(result), expected);
    EXPECT_EQ(printed, kImageLine + kSoundLine);

    EXPECT_EQ(entries(work), (std::set<std::string>{"image", "sound"}));
    EXPECT_TRUE(fs::is_directory(work / "image"));
    EXPECT_TRUE(fs::is_directory(work / "sound"));
    EXPECT_EQ(entries(root), std::set<std::string>{"nabri"});
    // Only directories, one level each: neither config.toml nor sqlite.db appears.
    EXPECT_TRUE(entries(root / "nabri").empty());
    EXPECT_TRUE(entries(work / "image").empty());
    EXPECT_TRUE(entries(work / "sound").empty());
}

TEST_F(PrepareDirectories, SecondStartCreatesAndPrintsNothing) {
    const auto first = run();
    ASSERT_TRUE(std::holds_alternative<AppSettings>(first));

    const auto second = run();

    EXPECT_EQ(second, first);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(entries(work), (std::set<std::string>{"image", "sound"}));
    EXPECT_TRUE(entries(root / "nabri").empty());
}

TEST_F(PrepareDirectories, AnotherWorkingDirectoryGetsItsOwnPairAndReusesTheHome) {
    ASSERT_TRUE(std::holds_alternative<AppSettings>(run()));
    write_file(root / "nabri" / "config.toml", "kept");
    const fs::path other = scratch.make("shortcut start-in");

    const auto result = run(fixed_lookups(other, root));

    ASSERT_TRUE(std::holds_alternative<AppSettings>(result));
    EXPECT_EQ(std::get<AppSettings>(result).image_dir, dir_text(other / "image"));
    EXPECT_EQ(std::get<AppSettings>(result).home_dir, root / "nabri");
    EXPECT_EQ(printed, kImageLine + kSoundLine);
    EXPECT_EQ(entries(other), (std::set<std::string>{"image", "sound"}));
    EXPECT_EQ(read_file(root / "nabri" / "config.toml"), "kept");
}

// Which of the directories already exist decides which lines are printed.
struct ExistingCase {
    const char* name;
    friend void PrintTo(const ExistingCase& c, std::ostream* os) { *os << c.name; }
    std::vector<const char*> existing;  // relative to the scratch folder
    std::string printed;
};

class PrepareDirectoriesWithExisting : public PrepareDirectories,
                                       public ::testing::WithParamInterface<ExistingCase> {};

TEST_P(PrepareDirectoriesWithExisting, AnnouncesOnlyWhatItCreated) {
    for (const char* dir : GetParam().existing) fs::create_directory(scratch.path() / dir);

    const auto result = run();

    ASSERT_TRUE(std::holds_alternative<AppSettings>(result)) << std::get<SettingsError>(result).text;
    EXPECT_EQ(printed, GetParam().printed);
    EXPECT_EQ(entries(work), (std::set<std::string>{"image", "sound"}));
    EXPECT_TRUE(fs::is_directory(root / "nabri"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareDirectoriesWithExisting,
    ::testing::Values(ExistingCase{"HomeOnly", {"roaming/nabri"}, kImageLine + kSoundLine},
                      ExistingCase{"ImageOnly", {"work/image"}, kSoundLine},
                      ExistingCase{"SoundOnly", {"work/sound"}, kImageLine},
                      ExistingCase{"All", {"roaming/nabri", "work/image", "work/sound"}, ""}),
    [](const auto& info) { return std::string{info.param.name}; });

// A regular file where a directory belongs stops the operation at that step;
// the file stays as it was and what was created before stays too.
struct BlockedCase {
    const char* name;
    friend void PrintTo(const BlockedCase& c, std::ostream* os) { *os << c.name; }
    const char* blocker;  // relative to the scratch folder
    std::string printed;
    std::set<std::string> work_after;
    bool home_created;
};

class PrepareDirectoriesBlocked : public PrepareDirectories, public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(PrepareDirectoriesBlocked, FailsWithTheSystemErrorAndLeavesTheFile) {
    const fs::path blocker = scratch.path() / fs::path{GetParam().blocker}.make_preferred();
    write_file(blocker, "keep me");

    const auto result = run();

    ASSERT_TRUE(std::holds_alternative<SettingsError>(result));
    const std::string& text = std::get<SettingsError>(result).text;
    EXPECT_NE(text.find(utf8(blocker)), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;

    EXPECT_TRUE(fs::is_regular_file(blocker));
    EXPECT_EQ(read_file(blocker), "keep me");
    EXPECT_EQ(printed, GetParam().printed);
    EXPECT_EQ(entries(work), GetParam().work_after);
    EXPECT_EQ(fs::is_directory(root / "nabri"), GetParam().home_created);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareDirectoriesBlocked,
    ::testing::Values(BlockedCase{"HomeIsAFile", "roaming/nabri", "", {}, false},
                      BlockedCase{"ImageIsAFile", "work/image", "", {"image"}, true},
                      BlockedCase{"SoundIsAFile", "work/sound", kImageLine, {"image", "sound"}, true}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST_F(PrepareDirectories, MissingHomeRootFailsWithItsTextBeforeCreatingAnything) {
    const auto result = run(fixed_lookups(work, std::nullopt));

    ASSERT_TRUE(std::holds_alternative<SettingsError>(result));
    EXPECT_EQ(std::get<SettingsError>(result).text, kHomeRootMissing);
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(entries(work).empty());
}

#ifdef _WIN32
TEST_F(PrepareDirectories, MissingHomeRootFolderIsNotCreated) {
    const fs::path absent = scratch.path() / "absent";

    const auto result = run(fixed_lookups(work, absent));

    ASSERT_TRUE(std::holds_alternative<SettingsError>(result));
    EXPECT_NE(std::get<SettingsError>(result).text.find(utf8(absent / "nabri")), std::string::npos);
    EXPECT_FALSE(fs::exists(absent));
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(entries(work).empty());
}
#else
// A fresh account may have no ~/.local/share yet: the home is made with its parents.
TEST_F(PrepareDirectories, MissingHomeRootFoldersAreCreated) {
    const fs::path absent = scratch.path() / "absent" / ".local" / "share";

    const auto result = run(fixed_lookups(work, absent));

    ASSERT_TRUE(std::holds_alternative<AppSettings>(result)) << std::get<SettingsError>(result).text;
    EXPECT_EQ(std::get<AppSettings>(result).home_dir, absent / "nabri");
    EXPECT_TRUE(fs::is_directory(absent / "nabri"));
    EXPECT_TRUE(entries(absent / "nabri").empty());
    EXPECT_EQ(printed, kImageLine + kSoundLine);
}
#endif

TEST_F(PrepareDirectories, UnreadableWorkingDirectoryFailsWithTheSystemError) {
    const FolderLookups lookups{
        [](std::error_code& error) -> std::optional<fs::path> {
            error = std::make_error_code(std::errc::no_such_file_or_directory);
            return std::nullopt;
        },
        [this]() -> std::optional<fs::path> { return root; },
    };

    const auto result = run(lookups);

    ASSERT_TRUE(std::holds_alternative<SettingsError>(result));
    EXPECT_EQ(std::get<SettingsError>(result).text,
              error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(entries(root).empty());
}

// Non-ASCII names with spaces in the working directory and the home root,
// through the real working-directory lookup.
TEST_F(PrepareDirectories, HandlesChineseNamesWithSpaces) {
    const fs::path chinese_work = scratch.make(u8"我的 任务 清单");
    const fs::path chinese_root = scratch.make(u8"漫游 数据");
    const WorkingDirectory in(chinese_work);
    const fs::path cwd = fs::current_path();

    const auto result = run(FolderLookups{platform::current_directory, [&] { return std::optional{chinese_root}; }});

    ASSERT_TRUE(std::holds_alternative<AppSettings>(result)) << std::get<SettingsError>(result).text;
    const AppSettings& settings = std::get<AppSettings>(result);
    EXPECT_EQ(settings.image_dir.native(), dir_text(cwd / "image"));
    EXPECT_EQ(settings.sound_dir.native(), dir_text(cwd / "sound"));
    EXPECT_EQ(printed, kImageLine + kSoundLine);
    EXPECT_EQ(entries(chinese_work), (std::set<std::string>{"image", "sound"}));
    EXPECT_TRUE(fs::is_directory(chinese_root / "nabri"));

    // The default sound file is the sound directory's text followed directly by the name.
    const auto config = load_user_config(settings.config_file, settings.sound_dir);
    ASSERT_TRUE(std::holds_alternative<UserConfig>(config));
    EXPECT_EQ(utf8(std::get<UserConfig>(config).task_remind_sound_file),
              utf8(settings.sound_dir) + "task_remind_sound.mp3");

    // A configuration in the non-ASCII home is read, and its UTF-8 path kept.
    write_file(settings.config_file,
               "task_remind_sound_file = \"D:/声音 文件/提醒.mp3\"\n"
               "focus_time_as_secs = 1500\nrelax_time_as_secs = 300\ncycle_time = 4\nis_count_down = false\n");
    const auto loaded = load_user_config(settings.config_file, settings.sound_dir);
    ASSERT_TRUE(std::holds_alternative<UserConfig>(loaded)) << std::get<SettingsError>(loaded).text;
    EXPECT_EQ(std::get<UserConfig>(loaded).task_remind_sound_file, fs::path{u8"D:/声音 文件/提醒.mp3"});

#ifdef _WIN32
    EXPECT_EQ(settings.image_dir.native(), cwd.native() + L"\\image\\");
    EXPECT_EQ(settings.sound_dir.native(), cwd.native() + L"\\sound\\");
#else
    EXPECT_EQ(settings.image_dir.native(), cwd.native() + "/image/");
#endif
}

#ifdef _WIN32

// The real lookups: the home directory nabri lies in the roaming folder
// (%APPDATA%), image\ and sound\ in the working directory.
TEST_F(PrepareDirectories, UsesTheRoamingFolderAndTheWorkingDirectoryOnWindows) {
    const wchar_t* appdata = _wgetenv(L"APPDATA");
    ASSERT_NE(appdata, nullptr);
    const WorkingDirectory in(work);

    const auto result = run(platform_folder_lookups());

    ASSERT_TRUE(std::holds_alternative<AppSettings>(result)) << std::get<SettingsError>(result).text;
    const AppSettings& settings = std::get<AppSettings>(result);
    EXPECT_TRUE(fs::equivalent(settings.home_dir.parent_path(), fs::path{appdata}));
    EXPECT_EQ(settings.home_dir.filename(), fs::path{L"nabri"});
    EXPECT_TRUE(fs::is_directory(settings.home_dir));
    EXPECT_EQ(settings.config_file, settings.home_dir / L"config.toml");
    EXPECT_EQ(settings.image_dir.native(), fs::current_path().native() + L"\\image\\");
    EXPECT_EQ(settings.sound_dir.native(), fs::current_path().native() + L"\\sound\\");
    EXPECT_EQ(printed, kImageLine + kSoundLine);
    EXPECT_EQ(entries(work), (std::set<std::string>{"image", "sound"}));
}

#else

// The real lookups on Linux: the home root is $XDG_DATA_HOME when set and
// absolute, else $HOME/.local/share, else not found.
struct HomeRootCase {
    const char* name;
    friend void PrintTo(const HomeRootCase& c, std::ostream* os) { *os << c.name; }
    std::optional<std::string> xdg_data_home;  // "@" stands for the scratch folder
    std::optional<std::string> home;
    const char* expected_root;  // relative to the scratch folder; nullptr: not found
};

class PrepareDirectoriesHomeRoot : public PrepareDirectories, public ::testing::WithParamInterface<HomeRootCase> {
protected:
    std::optional<std::string> expand(const std::optional<std::string>& value) {
        if (!value || value->empty() || value->front() != '@') return value;
        return scratch.path().string() + value->substr(1);
    }
};

TEST_P(PrepareDirectoriesHomeRoot, FindsTheRootFromTheEnvironment) {
    scratch.make("xdg");
    scratch.make("home/.local/share");
    const ScopedEnvironmentVariable xdg("XDG_DATA_HOME", expand(GetParam().xdg_data_home));
    const ScopedEnvironmentVariable home("HOME", expand(GetParam().home));
    const WorkingDirectory in(work);

    testing::internal::CaptureStdout();
    const auto result = prepare_directories();
    const std::string out = testing::internal::GetCapturedStdout();

    if (GetParam().expected_root == nullptr) {
        ASSERT_TRUE(std::holds_alternative<SettingsError>(result));
        EXPECT_EQ(std::get<SettingsError>(result).text, kHomeRootMissing);
        EXPECT_EQ(out, "");
        return;
    }
    ASSERT_TRUE(std::holds_alternative<AppSettings>(result)) << std::get<SettingsError>(result).text;
    EXPECT_EQ(std::get<AppSettings>(result).home_dir, scratch.path() / GetParam().expected_root / "nabri");
    EXPECT_TRUE(fs::is_directory(scratch.path() / GetParam().expected_root / "nabri"));
    EXPECT_EQ(std::get<AppSettings>(result).image_dir, dir_text(fs::current_path() / "image"));
    EXPECT_EQ(out, kImageLine + kSoundLine);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareDirectoriesHomeRoot,
    ::testing::Values(HomeRootCase{"XdgDataHome", "@/xdg", "@/home", "xdg"},
                      HomeRootCase{"RelativeXdgFallsBackToHome", "xdg", "@/home", "home/.local/share"},
                      HomeRootCase{"HomeOnly", std::nullopt, "@/home", "home/.local/share"},
                      HomeRootCase{"RelativeHome", std::nullopt, "home", nullptr},
                      HomeRootCase{"Neither", std::nullopt, std::nullopt, nullptr}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST_F(PrepareDirectories, RemovedWorkingDirectoryFailsWithTheSystemError) {
    const fs::path gone = scratch.make("gone");
    const WorkingDirectory in(gone);
    fs::remove(gone);

    const auto result = run(platform_folder_lookups());

    ASSERT_TRUE(std::holds_alternative<SettingsError>(result));
    EXPECT_EQ(std::get<SettingsError>(result).text, error_text(std::error_code(ENOENT, std::generic_category())));
    EXPECT_EQ(printed, "");
}

#endif

}  // namespace
}  // namespace nabri
