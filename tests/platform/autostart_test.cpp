/*
 * Checks switching start-with-computer on and off against the real place each platform keeps it.
 * On Windows the tests change the current user's registry and look at it through the reg tool;
 * elsewhere they point the XDG variables at a temporary directory and read the desktop entry
 * written there. Both halves go through set_start_with_computer and then ask starts_with_computer.
 * The setter's result converts to true on failure, which is why success is asserted with
 * ASSERT_FALSE.
 */
#include "platform/autostart.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace nabri::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

#ifdef _WIN32

// The registry as the system's own tool reads it, not as the code under test does.
std::string reg_query(const std::string& key) {
    // Stays empty when the pipe can't be opened or the value is missing, since the tool's error
    // text goes to nul; the tests take a result without "Nabri" as absence.
    std::string out;
    FILE* pipe = _popen(("reg query \"HKCU\\" + key + "\" /v Nabri 2>nul").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
    _pclose(pipe);
    return out;
}

// Gives the command's exit status, 0 on success. Its output is thrown away, so a failure shows
// only in that number.
int reg(const std::string& arguments) { return std::system(("reg " + arguments + " >nul 2>nul").c_str()); }

const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kApproved = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The registry outlives a test, so the entry is removed both before and after each one. Without
// the first removal, an entry left by an aborted run would break the test that expects to start
// switched off.
struct Autostart : ::testing::Test {
    void SetUp() override { ASSERT_FALSE(set_start_with_computer(false, {})); }
    void TearDown() override { EXPECT_FALSE(set_start_with_computer(false, {})); }
};

TEST_F(Autostart, TheRunValueStartsTheQuotedProgramMinimizedAndGoesWhenSwitchedOff) {
    EXPECT_FALSE(starts_with_computer());
    // Given with forward slashes, yet the stored command must have backslashes. The space in the
    // path is why the program has to be quoted; the checks below match the parts on either side of
    // the Chinese characters.
    ASSERT_FALSE(set_start_with_computer(true, fs::path{L"C:/Program Files/Nabri 待办/nabri.exe"}));
    EXPECT_TRUE(starts_with_computer());
    const std::string value = reg_query(kRun);
    EXPECT_NE(value.find("REG_SZ"), std::string::npos) << value;
    EXPECT_NE(value.find("\"C:\\Program Files\\Nabri "), std::string::npos) << value;
    EXPECT_NE(value.find("nabri.exe\" --minimized"), std::string::npos) << value;

    ASSERT_FALSE(set_start_with_computer(false, {}));
    EXPECT_FALSE(starts_with_computer());
    EXPECT_EQ(reg_query(kRun).find("Nabri"), std::string::npos);
    // Off twice is no failure.
    EXPECT_FALSE(set_start_with_computer(false, {}));
}

TEST_F(Autostart, AnEntryTaskManagerSwitchedOffReadsAsOffUntilSwitchedOnAgain) {
    ASSERT_FALSE(set_start_with_computer(true, fs::path{L"C:\\Nabri\\nabri.exe"}));
    struct Case {
        const char* bytes;
        bool on;
    };
    // In these four cases an odd first byte (03, 07) reads as off and an even one (02, 06) as on,
    // while the Run value stays in place throughout.
    for (const Case& c : {Case{"030000000000000000000000", false}, Case{"020000000000000000000000", true},
                          Case{"070000000000000000000000", false}, Case{"060000000000000000000000", true}}) {
        ASSERT_EQ(reg("add \"HKCU\\" + kApproved + "\" /v Nabri /t REG_BINARY /d " + c.bytes + " /f"), 0);
        EXPECT_EQ(starts_with_computer(), c.on) << c.bytes;
    }
    // The loop ended on a case that reads as on, so the off mark is written again before testing
    // that switching on clears it.
    ASSERT_EQ(reg("add \"HKCU\\" + kApproved + "\" /v Nabri /t REG_BINARY /d 030000000000000000000000 /f"), 0);
    ASSERT_FALSE(set_start_with_computer(true, fs::path{L"C:\\Nabri\\nabri.exe"}));
    EXPECT_TRUE(starts_with_computer());
    // The mark is removed, not rewritten as on, so the query finds no value.
    EXPECT_EQ(reg_query(kApproved).find("Nabri"), std::string::npos);
}

#else

// A file that can't be opened reads as an empty string.
std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, closed at the end of the statement, so the bytes are on file before
// the next call reads them. An existing file is replaced.
void put(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // A null value unsets the variable. The old value is copied into a string because the pointer
    // from getenv may not survive the setenv that follows; the name is kept as a bare pointer and
    // must outlive the object.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // A variable that was unset before is unset again, which is not the same as setting it to an
    // empty string.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the old value a second time, possibly over a later change.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Member order matters: dir must exist before config and entry use its path. Destruction runs the
// other way, so the variable is restored before the directory object goes.
struct Autostart : ::testing::Test {
    TempDir dir;
    ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / "config").c_str()};
    fs::path entry = dir.path() / "config" / "autostart" / "com.morrowfen.Nabri.desktop";
};

TEST_F(Autostart, TheEntryStartsTheProgramMinimizedAndGoesWhenSwitchedOff) {
    EXPECT_EQ(autostart_entry_path(), entry);
    EXPECT_FALSE(starts_with_computer());
    // The autostart folder need not be there yet.
    ASSERT_FALSE(set_start_with_computer(true, "/opt/nabri/bin/nabri"));
    EXPECT_TRUE(starts_with_computer());
    const std::string text = bytes_of(entry);
    // Searching backwards from position 0 can match only at the very start, so the group header
    // must be the first line.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0U) << text;
    EXPECT_NE(text.find("\nExec=\"/opt/nabri/bin/nabri\" --minimized\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;

    ASSERT_FALSE(set_start_with_computer(false, "/opt/nabri/bin/nabri"));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(starts_with_computer());
    EXPECT_FALSE(set_start_with_computer(false, "/opt/nabri/bin/nabri"));
    // Nothing is left behind beside it.
    EXPECT_TRUE(fs::is_empty(entry.parent_path()));
}

TEST_F(Autostart, AnEntryThePersonSwitchedOffReadsAsOff) {
    struct Case {
        const char* text;
        bool on;
    };
    const Case cases[] = {
        {"[Desktop Entry]\nExec=nabri --minimized\n", true},
        {"[Desktop Entry]\nExec=nabri --minimized\nHidden=true\n", false},
        {"[Desktop Entry]\r\nHidden = true\r\nExec=nabri\r\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
        // Only the entry's own group counts.
        {"[Desktop Entry]\nExec=nabri\n[Desktop Action Hide]\nHidden=true\n", true},
        {"# Hidden=true\n[Desktop Entry]\nExec=nabri\n", true},
    };
    // Each case overwrites the same entry file, so no state carries over from the one before.
    for (const Case& c : cases) {
        put(entry, c.text);
        EXPECT_EQ(starts_with_computer(), c.on) << c.text;
    }
    // Switching it on again writes an entry that is on.
    ASSERT_FALSE(set_start_with_computer(true, "/usr/bin/nabri"));
    EXPECT_TRUE(starts_with_computer());
}

TEST_F(Autostart, TheProgramIsOneArgumentWhateverItsName) {
    struct Case {
        const char* program;
        const char* exec;
    };
    // Two layers of escaping add up: one backslash in the path is doubled for the quotes and
    // doubled again for the file, making four, while a dollar sign ends up behind two.
    const Case cases[] = {
        {"/usr/bin/nabri", R"(Exec="/usr/bin/nabri" --minimized)"},
        {"/home/小明/My Apps/nabri", R"(Exec="/home/小明/My Apps/nabri" --minimized)"},
        // Inside quotes " ` $ \ take a backslash, which the file's own escapes double; % is doubled.
        {"/opt/a\"b/nabri", R"(Exec="/opt/a\\"b/nabri" --minimized)"},
        {"/opt/$HOME/nabri", R"(Exec="/opt/\\$HOME/nabri" --minimized)"},
        {"/opt/a\\b/nabri", R"(Exec="/opt/a\\\\b/nabri" --minimized)"},
        {"/opt/100%/nabri", R"(Exec="/opt/100%%/nabri" --minimized)"},
    };
    for (const Case& c : cases) {
        // Builds the text without writing a file, so these paths need not exist.
        const std::string text = autostart_entry(c.program);
        EXPECT_NE(text.find(std::string{"\n"} + c.exec + "\n"), std::string::npos) << text;
    }
    // A line break would start a line of its own in the entry.
    EXPECT_TRUE(set_start_with_computer(true, "/opt/a\nHidden=true/nabri"));
    // The refusal comes before anything is written, so no entry is left.
    EXPECT_FALSE(fs::exists(entry));
}

TEST(AutostartPlace, FollowsXdgConfigHomeElseHome) {
    TempDir dir;
    // Stays in force for the whole test; the inner scopes change XDG_CONFIG_HOME and put it back
    // before the next one begins.
    ScopedEnv home{"HOME", dir.path().c_str()};
    {
        ScopedEnv config{"XDG_CONFIG_HOME", nullptr};
        EXPECT_EQ(autostart_entry_path(), dir.path() / ".config" / "autostart" / "com.morrowfen.Nabri.desktop");
    }
    {
        // A relative one is not a place: the default holds.
        ScopedEnv config{"XDG_CONFIG_HOME", "relative/config"};
        EXPECT_EQ(autostart_entry_path(), dir.path() / ".config" / "autostart" / "com.morrowfen.Nabri.desktop");
    }
    {
        ScopedEnv config{"XDG_CONFIG_HOME", nullptr};
        // Nested inside the outer HOME override: leaving this scope brings back the temporary
        // path, and the end of the test the original one.
        ScopedEnv no_home{"HOME", nullptr};
        // With neither variable there is no place for an entry: the path is empty, the state reads
        // as off, and switching on reports failure.
        EXPECT_EQ(autostart_entry_path(), fs::path{});
        EXPECT_FALSE(starts_with_computer());
        EXPECT_TRUE(set_start_with_computer(true, "/usr/bin/nabri"));
    }
}

#endif

}  // namespace
}  // namespace nabri::platform
