/*
 * Exercises loading and saving of the saved state against real files in temporary folders,
 * comparing exact bytes and folder listings as well as returned results. A load yields both a
 * result and an ExistingFile value, which the next save takes to decide whether the file in place
 * is replaced or first set aside. Most tests pass that value by hand; SavedStateFile carries it
 * between its own calls. Failures in the middle of a save come from a file system wrapper that
 * breaks one chosen step. Links and permission bits are tested outside Windows, attributes and
 * wide folder names on it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "platform/file_system.hpp"
#include "platform/text.hpp"
#include "persistence/format.hpp"
#include "persistence/saved_state_file.hpp"
#include "persistence/text_forms.hpp"
#include "platform/user_folders.hpp"
#include "sample_states.hpp"
#include "support/environment_variable.hpp"
#include "support/forwarding_file_system.hpp"
#include "support/temp_dir.hpp"

#include "platform/windows.hpp"
#ifndef _WIN32
#include <unistd.h>
#endif

namespace nabri {
namespace {

namespace fs = std::filesystem;
using test::example_state;
using test::generated_state;
using test::TempDir;

// Binary mode keeps line endings untranslated on Windows, so comparisons are byte for byte. A file
// that cannot be opened reads as an empty string, so this alone does not tell a missing file from
// an empty one.
std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces whatever the file held before. It does not create parent folders, so a test must make
// those first.
void put(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lists one level only, with folders and links counted as well as files. The set is sorted by
// name, which the link tests use to pick out an entry, and a missing folder throws.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// The rfind with position 0 matches only at the start of the name, so this is a prefix test. What
// follows the prefix is not checked.
std::set<std::string> preserved_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& name : names_in(dir)) {
        if (name.rfind("nabri.json.unreadable-", 0) == 0) out.insert(name);
    }
    return out;
}

// The outcome with an error's reason left out, for comparing kinds.
LoadResult without_reason(LoadResult result) {
    // The result is taken by value, so clearing the reason here leaves the caller's outcome whole
    // and its reason can still be checked afterwards.
    if (auto* error = std::get_if<LoadError>(&result)) error->reason.clear();
    return result;
}

// A failed load comes back as a default SavedState, so the comparison in the calling test fails
// with a readable message where std::get would throw.
SavedState loaded(const LoadOutcome& outcome) {
    const auto* state = std::get_if<SavedState>(&outcome.result);
    return state != nullptr ? *state : SavedState{};
}

// ---------------------------------------------------------------- location

#ifndef _WIN32

using test::ScopedEnvironmentVariable;

// A variable counts only when it holds an absolute path. With XDG_DATA_HOME set to "relative/xdg"
// and HOME to "/home/u", the first is passed over and the path starts at /home/u/.local/share.
// When HOME is unusable too, the file is nabri.json in the working directory.
TEST(SavedStatePath, FollowsTheDataHomeRules) {
    // The last fallback is expected as an absolute path, not as the bare name.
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
        // Both variables are set inside the loop, so the settings of one case end with its
        // iteration.
        ScopedEnvironmentVariable xdg{"XDG_DATA_HOME", c.xdg};
        ScopedEnvironmentVariable home{"HOME", c.home};
        EXPECT_EQ(saved_state_path(), c.expected) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

// Calls the functions that take no path, so this covers the path rules and the file handling
// together. Pointing XDG_DATA_HOME at the temporary folder keeps the test away from the list of
// whoever runs it.
TEST(SavedStatePath, LoadAndSaveUseIt) {
    TempDir dir;
    // Declared after dir, so it is destroyed first and the variable stops naming the folder before
    // the folder's owner goes.
    ScopedEnvironmentVariable xdg{"XDG_DATA_HOME", dir.path().c_str()};
    const fs::path file = dir.path() / "morrowfen" / "Nabri" / "data" / "nabri.json";

    EXPECT_EQ(load_saved_state().result, LoadResult{LoadError::File});  // first start
    EXPECT_EQ(save_saved_state(example_state(), ExistingFile::Replace), std::nullopt);
    EXPECT_EQ(bytes_of(file), test::kExampleText);
    EXPECT_EQ(loaded(load_saved_state()), example_state());
}

#else

// The roaming folder is asked of the platform layer, so the test holds for whichever user or
// prefix it runs under.
TEST(SavedStatePath, IsUnderTheRoamingFolder) {
    const auto roaming = platform::roaming_app_data();
    ASSERT_TRUE(roaming);
    EXPECT_EQ(saved_state_path(), *roaming / "morrowfen" / "Nabri" / "data" / "nabri.json");
}

// Here the test works at the real location, not in a temporary folder, hence the check for an
// existing file before anything is written.
TEST(SavedStatePath, LoadAndSaveUseIt) {
    const fs::path file = saved_state_path();
    // Runs in a throwaway Wine prefix; on a real machine never touch a user's list.
    if (fs::exists(file)) GTEST_SKIP() << "a saved list already exists at " << file;
    EXPECT_EQ(load_saved_state().result, LoadResult{LoadError::File});
    EXPECT_EQ(save_saved_state(example_state(), ExistingFile::Replace), std::nullopt);
    EXPECT_EQ(bytes_of(file), test::kExampleText);
    EXPECT_EQ(loaded(load_saved_state()), example_state());
    // Without this removal the next run would find the file and skip. The checks above are
    // EXPECTs, which do not end the test, so the removal is reached even when one of them fails.
    std::error_code ignored;
    fs::remove(file, ignored);
}

#endif

// ---------------------------------------------------------------- load

TEST(Load, OutcomeAndWhatTheNextSaveMustDo) {
    // Two answers are checked for each case: what the load reports and how the next save must
    // treat the file. Bytes that are not UTF-8 give File, while readable text that is not a valid
    // list gives Format. Only a missing file is a failure that leaves Replace, as there is nothing
    // to lose; an empty file exists and is preserved.
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    // The UTF-16 case needs its explicit length of 6 because the text holds zero bytes that would
    // otherwise end it. In the UTF-8 case \xc3 opens a two-byte sequence and \x28 cannot continue
    // it. Turning "tasks" into "tasky" swaps seven characters for seven, so the JSON stays well
    // formed and only the key is missing.
    const struct {
        std::string name;
        std::optional<std::string> content;  // empty: no file
        LoadResult result;
        ExistingFile existing;
    } cases[] = {
        {"absent", std::nullopt, LoadError::File, ExistingFile::Replace},
        {"valid", std::string{test::kExampleText}, example_state(), ExistingFile::Replace},
        {"UTF-16 byte-order mark", std::string("\xff\xfe{\0}\0", 6), LoadError::File, ExistingFile::Preserve},
        {"invalid UTF-8 inside a string", std::string{"{\"x\": \"\xc3\x28\"}"}, LoadError::File,
         ExistingFile::Preserve},
        {"empty", std::string{}, LoadError::Format, ExistingFile::Preserve},
        {"not JSON", std::string{"任务列表"}, LoadError::Format, ExistingFile::Preserve},
        {"lacks tasks", std::string{test::kExampleText}.replace(std::string{test::kExampleText}.find("\"tasks\""), 7,
                                                                 "\"tasky\""),
         LoadError::Format, ExistingFile::Preserve},
    };
    for (const auto& c : cases) {
        // Clears what the previous case wrote, so that a case without content really starts with
        // no file.
        fs::remove(file);
        if (c.content) put(file, *c.content);
        const LoadOutcome outcome = load_saved_state_at(file);
        EXPECT_EQ(without_reason(outcome.result), c.result) << c.name;
        EXPECT_EQ(outcome.existing, c.existing) << c.name;
        // Every failure but a first start says why, naming the file.
        if (const auto* error = std::get_if<LoadError>(&outcome.result); error && c.content) {
            // The reason must contain the bare file name and a colon, as in "nabri.json: ".
            EXPECT_NE(error->reason.find(file.filename().string() + ": "), std::string::npos) << error->reason;
        } else if (error) {
            // Reached only for the missing file, which is a normal first start and so carries no
            // message.
            EXPECT_EQ(error->reason, "");
        }
        if (c.content) {
            EXPECT_EQ(bytes_of(file), *c.content) << c.name << ": a load never changes the file";
        }
    }
}

// A folder can be neither read nor parsed as a list, and the load must report that as File. The
// value for the next save is left unchecked here.
TEST(Load, DirectoryInPlaceOfTheFile) {
    TempDir dir;
    fs::create_directory(dir.path() / "nabri.json");
    const LoadOutcome outcome = load_saved_state_at(dir.path() / "nabri.json");
    EXPECT_EQ(without_reason(outcome.result), LoadResult{LoadError::File});
}

// A huge file is refused before anything is allocated for it, and set aside
// at the first save like any other unreadable file.
TEST(Load, OversizeFileIsRefusedAndSetAside) {
    // Follows one file through both halves: the load refuses it, and the save given the load's
    // answer must still move it aside, whatever its size.
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    { std::ofstream{file}; }
    // One byte over the limit is the smallest size that must be refused. resize_file needs an
    // existing file, which is why an empty one is made first.
    fs::resize_file(file, kMaxSavedStateBytes + 1);  // sparse: takes no room on the disk

    const LoadOutcome outcome = load_saved_state_at(file);
    ASSERT_EQ(without_reason(outcome.result), LoadResult{LoadError::File});
    EXPECT_NE(std::get<LoadError>(outcome.result).reason.find("larger than 1 GiB"), std::string::npos);
    // An ASSERT, because the value is handed to the save below and the remaining checks make sense
    // only for Preserve.
    ASSERT_EQ(outcome.existing, ExistingFile::Preserve);

    ASSERT_EQ(save_saved_state_at(file, example_state(), outcome.existing), std::nullopt);
    EXPECT_EQ(bytes_of(file), test::kExampleText);
    const auto kept = preserved_in(dir.path());
    ASSERT_EQ(kept.size(), 1U);
    // Compares sizes only, since reading the kept file back would bring more than a gigabyte into
    // memory.
    EXPECT_EQ(fs::file_size(dir.path() / *kept.begin()), kMaxSavedStateBytes + 1);
}

// The limit is inclusive: with a limit of 10, the 10-byte content is read in full and the 11-byte
// one gives file_too_large. On refusal the output string is empty, so a caller never sees a
// cut-off text.
TEST(Load, ReadingRefusesMoreThanTheLimit) {
    TempDir dir;
    const fs::path file = dir.path() / "f";
    for (const std::string content : {"0123456789", "0123456789a"}) {
        put(file, content);
        std::string out;
        const std::error_code error = real_file_system().read_file(file, out, 10);
        EXPECT_EQ(error == std::errc::file_too_large, content.size() > 10) << content;
        EXPECT_EQ(out, error ? "" : content);
    }
#ifdef __linux__
    // A file whose size the system does not know beforehand is cut off too.
    std::string out;
    // Files under /proc report a size of 0, so a check of the size before reading would let this
    // one through. The limit has to hold during the reading too.
    EXPECT_EQ(real_file_system().read_file("/proc/self/status", out, 10), std::errc::file_too_large);
#endif
}

// ---------------------------------------------------------------- save

TEST(Save, CreatesTheDirectoriesAndWritesTheExactText) {
    // Neither a nor b exists beforehand, so the save has to create more than one level.
    TempDir dir;
    const fs::path file = dir.path() / "a" / "b" / "nabri.json";
    EXPECT_EQ(save_saved_state_at(file, example_state(), ExistingFile::Replace), std::nullopt);
    EXPECT_EQ(bytes_of(file), test::kExampleText);
    // The listing shows that no temporary file stays behind after a successful save.
    EXPECT_EQ(names_in(file.parent_path()), std::set<std::string>{"nabri.json"});
}

// The second state is the smaller one. Writing it over the first without truncation would leave
// the tail of the longer text, which the byte comparison would catch.
TEST(Save, ReplacesTheWholeFileLeavingNothingOfTheOld) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    ASSERT_EQ(save_saved_state_at(file, generated_state(50), ExistingFile::Replace), std::nullopt);
    const SavedState smaller = generated_state(1, 7);
    ASSERT_EQ(save_saved_state_at(file, smaller, ExistingFile::Replace), std::nullopt);
    EXPECT_EQ(bytes_of(file), *write_saved_state(smaller));
    EXPECT_EQ(loaded(load_saved_state_at(file)), smaller);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"nabri.json"});
}

// A file the person made read-only is never replaced: the save fails with a
// reason the window can show, and goes through once the file may be written.
TEST(Save, AReadOnlyFileIsNeverReplaced) {
    // Taking away the write bits does not stop a file from being replaced by a rename on POSIX
    // systems, because that needs rights on the folder only. The refusal therefore has to come
    // from the save itself.
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    put(file, test::kExampleText);
    const auto write_bits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(file, write_bits, fs::perm_options::remove);

    // The first argument says whether the program holds the lock. The same object is used for the
    // refused save and the later one, so the test also shows that a refusal does not block what
    // follows.
    SavedStateFile saved{true, file};
    ASSERT_TRUE(std::holds_alternative<SavedState>(saved.load()));
    const SaveResult refused = saved.save(generated_state(3));
    // The reason is compared as well as the kind, because this text is meant for the window. The
    // extra parentheses keep the macro from splitting at the comma inside the braces.
    EXPECT_EQ(refused, (SaveError{SaveError::File, "文件为只读"}));
    EXPECT_EQ(bytes_of(file), test::kExampleText);
    // The refused save leaves neither a temporary file nor a copy set aside.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"nabri.json"});

    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(saved.save(generated_state(3)), std::nullopt);
    EXPECT_EQ(bytes_of(file), *write_saved_state(generated_state(3)));
}

TEST(Save, UnwritableSnapshotIsFormatAndTouchesNothing) {
    TempDir dir;
    const fs::path file = dir.path() / "sub" / "nabri.json";
    SavedState bad = example_state();
    // The offset is 28830 seconds, or 8 hours and 30 seconds, so it is not a whole number of
    // minutes. This one field makes the state unwritable.
    bad.timestamp.offset_seconds = 8 * 3600 + 30;
    EXPECT_EQ(save_saved_state_at(file, bad, ExistingFile::Replace), SaveError::Format);
    // The missing folder shows that a state which cannot be written leads to no change on the
    // disk, not even the creation of directories.
    EXPECT_FALSE(fs::exists(dir.path() / "sub"));
}

TEST(Save, DirectoryInPlaceOfTheFileFailsWithFile) {
    // Both ways of treating an existing file must refuse a folder: Replace must not remove it and
    // Preserve must not move it aside.
    for (const auto existing : {ExistingFile::Replace, ExistingFile::Preserve}) {
        TempDir dir;
        const fs::path file = dir.path() / "nabri.json";
        fs::create_directory(file);
        // A file inside makes the folder non-empty, so its survival can be checked by content and
        // not just by name.
        put(file / "inside.txt", "kept");
        EXPECT_EQ(save_saved_state_at(file, example_state(), existing), SaveError::File);
        EXPECT_EQ(bytes_of(file / "inside.txt"), "kept");
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"nabri.json"});
    }
}

// The parent of the target is a regular file, so the directories cannot be created. The save must
// report this and leave that file alone.
TEST(Save, FileInPlaceOfTheDirectoryFailsWithFile) {
    TempDir dir;
    put(dir.path() / "data", "not a directory");
    EXPECT_EQ(save_saved_state_at(dir.path() / "data" / "nabri.json", example_state(), ExistingFile::Replace),
              SaveError::File);
    EXPECT_EQ(bytes_of(dir.path() / "data"), "not a directory");
}

#ifndef _WIN32
// Root passes permission checks, so the saves would succeed and the test would prove nothing.
TEST(Save, UnwritableDirectoryFailsWithFileAndKeepsTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    ASSERT_EQ(save_saved_state_at(file, example_state(), ExistingFile::Replace), std::nullopt);
    // The folder can still be listed and entered, but no entry can be added, renamed or removed.
    // The old file itself stays writable, so a save that wrote into it directly would succeed here
    // and fail the test.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(save_saved_state_at(file, generated_state(3), ExistingFile::Replace), SaveError::File);
    EXPECT_EQ(save_saved_state_at(dir.path() / "new" / "nabri.json", example_state(), ExistingFile::Replace),
              SaveError::File);
    // The rights come back before the checks, so that the folder's contents can also be deleted
    // when the test ends.
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(bytes_of(file), test::kExampleText);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"nabri.json"});
}
#endif

// ---------------------------------------------------------------- unreadable file kept

TEST(Preserve, TheFirstSaveAfterAFailedLoadKeepsTheUnreadableFile) {
    // The outcome of the load goes straight into the save, which is the order a program must
    // follow for the unreadable file to survive.
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    // The text breaks off inside the tasks array, so it is valid UTF-8 but not complete JSON, and
    // the load reports Format.
    const std::string garbage = "{\"selected_theme\": \"Dark\", \"tasks\": [";  // torn
    put(file, garbage);

    const LoadOutcome outcome = load_saved_state_at(file);
    ASSERT_EQ(without_reason(outcome.result), LoadResult{LoadError::Format});
    ASSERT_EQ(outcome.existing, ExistingFile::Preserve);

    EXPECT_EQ(save_saved_state_at(file, example_state(), outcome.existing), std::nullopt);
    EXPECT_EQ(bytes_of(file), test::kExampleText);
    const auto kept = preserved_in(dir.path());
    ASSERT_EQ(kept.size(), 1U);
    // The copy must hold the original bytes, not a repaired or rewritten form.
    EXPECT_EQ(bytes_of(dir.path() / *kept.begin()), garbage);

    // Later saves replace only the new file.
    EXPECT_EQ(save_saved_state_at(file, generated_state(2), ExistingFile::Replace), std::nullopt);
    // The set of names is the same as before, so the second save has neither added a copy nor
    // renamed the first one.
    EXPECT_EQ(preserved_in(dir.path()), kept);
    // Two names in all: the current file and the one kept copy.
    EXPECT_EQ(names_in(dir.path()).size(), 2U);
}

// The rounds can fall within the same second, so a name built from the time to the second alone
// could repeat. Each copy must still get a name of its own.
TEST(Preserve, NeverOverwritesAnEarlierPreservedFile) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    for (int round = 0; round < 3; ++round) {
        put(file, "broken " + std::to_string(round));
        EXPECT_EQ(save_saved_state_at(file, example_state(), ExistingFile::Preserve), std::nullopt);
    }
    // Contents are compared, not names: had one copy overwritten another, one of the three texts
    // would be missing from the set.
    std::set<std::string> contents;
    for (const auto& name : preserved_in(dir.path())) contents.insert(bytes_of(dir.path() / name));
    EXPECT_EQ(contents, (std::set<std::string>{"broken 0", "broken 1", "broken 2"}));
}

// The file can vanish between the load and the save. Preserve then has nothing to move, and the
// save must go through as usual instead of failing.
TEST(Preserve, NothingToPreserveWhenTheFileIsGone) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    EXPECT_EQ(save_saved_state_at(file, example_state(), ExistingFile::Preserve), std::nullopt);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"nabri.json"});
}

// ---------------------------------------------------------------- leftovers

TEST(StaleTemporaries, OnlyWhatInterruptedSavesLeftIsRemoved) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    // These names each miss the pattern in one way. A leftover is the full file name, then
    // ".tmp-", then exactly eight lowercase hexadecimal digits, so 0123abc with seven, 0123abcde
    // with nine and 0123abcg with a g all stay.
    const std::set<std::string> kept{
        "nabri.json",
        "nabri.json.tmp-0123abc",    // too short
        "nabri.json.tmp-0123abcde",  // too long
        "nabri.json.tmp-0123ABCD",   // not what a save writes
        "nabri.json.tmp-0123abcg",
        "nabri.jsontmp-0123abcd",
        "other.json.tmp-0123abcd",
        "nabri.json.unreadable-20260101T000000Z",
        "nabri-0123456789abcdef.lock",
    };
    for (const auto& name : kept) put(dir.path() / name, "kept");
    // Both names fit the pattern, and together they use digits and letters from the whole
    // hexadecimal range.
    for (const char* name : {"nabri.json.tmp-0123abcd", "nabri.json.tmp-89abcdef"}) put(dir.path() / name, "torn");
    fs::create_directory(dir.path() / "nabri.json.tmp-fedcba98");  // not a file: not ours

    remove_stale_temporaries(file);

    std::set<std::string> expected = kept;
    // The folder's name fits the pattern too, so only its being a folder keeps it from removal.
    expected.insert("nabri.json.tmp-fedcba98");
    EXPECT_EQ(names_in(dir.path()), expected);
    EXPECT_EQ(bytes_of(file), "kept");
}

// The file's life in one program: an unreadable file is kept aside by the
// first save only, and leftovers of interrupted saves are cleared only by
// the holder of the lock.
TEST(SavedStateFileLife, KeepsAnUnreadableFileAsideOnceAndClearsLeftoversOnlyUnderTheLock) {
    // The two runs differ only in the lock. Without it the leftover must stay, since another
    // program may be in the middle of the save that made it.
    for (const bool lock_held : {false, true}) {
        TempDir dir;
        const fs::path file = dir.path() / "nabri.json";
        put(file, "{\"tasks\": [");
        put(dir.path() / "nabri.json.tmp-0123abcd", "torn");
        SavedStateFile saved_file(lock_held, file);

        EXPECT_EQ(without_reason(saved_file.load()), LoadResult{LoadError::Format});
        // By the time load returns, the leftover is gone exactly when the lock is held.
        EXPECT_EQ(fs::exists(dir.path() / "nabri.json.tmp-0123abcd"), !lock_held);
        // The first save moves the broken file aside and the second must not do so again. If the
        // object kept asking for Preserve, the good file from the first save would become a second
        // copy and the count would be 2.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(saved_file.save(generated_state(round + 1)), std::nullopt);
            EXPECT_EQ(preserved_in(dir.path()).size(), 1U) << lock_held << " " << round;
        }
        // The last round has index 1, so the state on disk is generated_state(2).
        EXPECT_EQ(loaded(load_saved_state_at(file)), generated_state(2));
    }
}

// ---------------------------------------------------------------- links and modes

#ifndef _WIN32

// nabri.json as a link, in the forms a person makes: the saves go to the file
// it leads to, beside which the temporary files are made and cleaned up, and
// the link stays a link.
TEST(Links, ASaveWritesWhereTheLinkLeadsAndKeepsTheLink) {
    const struct {
        const char* name;
        // A target that starts with @ has that character replaced by the temporary folder, whose
        // path is not known when the table is written.
        std::vector<std::pair<std::string, std::string>> links;  // in data/: name, what it holds
        // When false, the link leads to a file that does not exist yet, and the save must create
        // it there without replacing the link.
        bool target_exists;
    } cases[] = {
        {"relative", {{"nabri.json", "../real/list.json"}}, true},
        {"absolute", {{"nabri.json", "@/real/list.json"}}, true},
        {"chain", {{"nabri.json", "hop.json"}, {"hop.json", "../real/list.json"}}, true},
        {"dangling", {{"nabri.json", "../real/list.json"}}, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path data = dir.path() / "data";
        const fs::path real = dir.path() / "real";
        fs::create_directories(data);
        fs::create_directories(real);
        const fs::path target = real / "list.json";
        if (c.target_exists) put(target, test::kExampleText);
        // The leftover is named after the target, list.json, and lies beside it, because that is
        // where a save through the link makes its temporary files.
        put(real / "list.json.tmp-0123abcd", "torn");
        std::set<std::string> links;
        for (const auto& [name, to] : c.links) {
            // A relative target is resolved from the folder that holds the link, so
            // "../real/list.json" in data leads to real. "@/real/list.json" becomes the temporary
            // folder's path followed by "/real/list.json".
            fs::create_symlink(to[0] == '@' ? dir.path().string() + to.substr(1) : to, data / name);
            links.insert(name);
        }
        const fs::path file = data / "nabri.json";

        remove_stale_temporaries(file);
        // The cleanup was given the path of the link, yet it has to clear the folder of the
        // target. For the dangling case that leaves the folder empty.
        EXPECT_EQ(names_in(real), c.target_exists ? std::set<std::string>{"list.json"} : std::set<std::string>{})
            << c.name;
        const SavedState state = generated_state(3);
        ASSERT_EQ(save_saved_state_at(file, state, ExistingFile::Replace), std::nullopt) << c.name;
        EXPECT_EQ(bytes_of(target), *write_saved_state(state)) << c.name;
        EXPECT_EQ(names_in(real), std::set<std::string>{"list.json"}) << c.name;
        // The data folder holds the links and nothing else, so no temporary file was left on this
        // side.
        EXPECT_EQ(names_in(data), links) << c.name;
        for (const auto& [name, to] : c.links) {
            // The listing cannot tell a link from a regular file that took its name, so each hop
            // is checked separately.
            EXPECT_TRUE(fs::is_symlink(data / name)) << c.name;
        }
        EXPECT_EQ(loaded(load_saved_state_at(file)), state) << c.name;
    }
}

// The copy must land beside the real file and carry its name, while the link goes on leading to
// the newly written list.json.
TEST(Links, AnUnreadableFileBehindALinkIsSetAsideBesideIt) {
    TempDir dir;
    fs::create_directories(dir.path() / "real");
    put(dir.path() / "real" / "list.json", "not json");
    const fs::path file = dir.path() / "nabri.json";
    fs::create_symlink("real/list.json", file);

    const LoadOutcome outcome = load_saved_state_at(file);
    ASSERT_EQ(outcome.existing, ExistingFile::Preserve);
    ASSERT_EQ(save_saved_state_at(file, example_state(), outcome.existing), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(bytes_of(file), test::kExampleText);
    const auto names = names_in(dir.path() / "real");
    ASSERT_EQ(names.size(), 2U);
    // In the sorted set "list.json" comes before any longer name that starts with it, so the
    // second entry is the copy. The size check above makes this step valid.
    EXPECT_EQ(bytes_of(dir.path() / "real" / *std::next(names.begin())), "not json");  // list.json.unreadable-...
}

TEST(Modes, TheNewFileKeepsTheOldFilesPermissionBits) {
    // The modes differ in what group and others may do. A save that gave the new file one fixed
    // mode could match at most one of the three.
    for (const auto mode : {fs::perms{0600}, fs::perms{0640}, fs::perms{0604}}) {
        TempDir dir;
        const fs::path file = dir.path() / "nabri.json";
        put(file, test::kExampleText);
        fs::permissions(file, mode);
        ASSERT_EQ(save_saved_state_at(file, generated_state(2), ExistingFile::Replace), std::nullopt);
        EXPECT_EQ(fs::status(file).permissions(), mode) << static_cast<unsigned>(mode);

        // Through a link, the file it leads to keeps its bits.
        const fs::path link = dir.path() / "link.json";
        // Saving through the link must take the bits from the file it leads to, as a link's own
        // mode says nothing about its target.
        fs::create_symlink("nabri.json", link);
        ASSERT_EQ(save_saved_state_at(link, generated_state(3), ExistingFile::Replace), std::nullopt);
        EXPECT_EQ(fs::status(file).permissions(), mode) << static_cast<unsigned>(mode);
    }
}

#endif

// ---------------------------------------------------------------- injected faults

enum class Step { CreateDirectories, CreateNew, AdoptPermissions, Write, Flush, Close, Replace, RenameNew };

// The real file system with one step made to fail.
class FaultyFileSystem final : public test::ForwardingFileSystem {
public:
    // The step is fixed for the life of the object, and calls for the other steps go on to the
    // base class.
    explicit FaultyFileSystem(Step failing) : failing_(failing) {}

    std::error_code create_directories(const fs::path& d) override {
        return fault(Step::CreateDirectories) ? injected() : ForwardingFileSystem::create_directories(d);
    }
    std::error_code create_new(const fs::path& p, Handle& out) override {
        return fault(Step::CreateNew) ? injected() : ForwardingFileSystem::create_new(p, out);
    }
    std::error_code adopt_permissions(Handle f, const fs::path& model) override {
        return fault(Step::AdoptPermissions) ? injected() : ForwardingFileSystem::adopt_permissions(f, model);
    }
    std::error_code write(Handle f, std::string_view bytes) override {
        // Half of the bytes really reach the file before the error, so 101 bytes would leave 50.
        // This gives the save a partly written temporary file that it has to remove.
        if (!fault(Step::Write)) return ForwardingFileSystem::write(f, bytes);
        (void)ForwardingFileSystem::write(f, bytes.substr(0, bytes.size() / 2));  // a torn write
        return injected();
    }
    std::error_code flush(Handle f) override { return fault(Step::Flush) ? injected() : ForwardingFileSystem::flush(f); }
    std::error_code close(Handle f) override {
        // The handle is closed for real before the fault is reported. Otherwise it would leak, and
        // on Windows an open file could keep the cleanup from deleting it.
        const std::error_code error = ForwardingFileSystem::close(f);
        return fault(Step::Close) ? injected() : error;
    }
    std::error_code replace(const fs::path& from, const fs::path& to) override {
        // On a fault nothing is moved, so both the finished temporary file and the old one are
        // still there when the save has to clean up.
        return fault(Step::Replace) ? injected() : ForwardingFileSystem::replace(from, to);
    }
    std::error_code rename_new(const fs::path& from, const fs::path& to) override {
        return fault(Step::RenameNew) ? injected() : ForwardingFileSystem::rename_new(from, to);
    }

private:
    // Nothing is counted, so the chosen step fails at every call and a repeated attempt does not
    // get past it.
    bool fault(Step step) const { return step == failing_; }
    static std::error_code injected() { return std::make_error_code(std::errc::io_error); }

    Step failing_;
};

TEST(Faults, AFailingStepLeavesTheOldFileIntactAndNoTemporaryFile) {
    // RenameNew is left out because a save with Replace sets nothing aside; the next test covers
    // it. The folder already exists here, yet a fault in CreateDirectories must still fail the
    // save.
    for (const Step step : {Step::CreateDirectories, Step::CreateNew, Step::AdoptPermissions, Step::Write, Step::Flush,
                            Step::Close, Step::Replace}) {
        TempDir dir;
        const fs::path file = dir.path() / "nabri.json";
        // Made with the real file system, so that each fault meets a good older file.
        ASSERT_EQ(save_saved_state_at(file, example_state(), ExistingFile::Replace), std::nullopt);

        FaultyFileSystem faulty{step};
        // If the save succeeded after all, the result would be empty. The value_or below then
        // supplies a Format error, whose reason is compared in its place without reading an empty
        // optional.
        const SaveResult result = save_saved_state_at(file, generated_state(20), ExistingFile::Replace, faulty);
        EXPECT_EQ(result, SaveError::File) << static_cast<int>(step);
        // The system's reason, for the window: no path in it.
        EXPECT_EQ(result.value_or(SaveError::Format).reason, error_text(std::make_error_code(std::errc::io_error)));
        EXPECT_EQ(bytes_of(file), test::kExampleText) << static_cast<int>(step);
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"nabri.json"}) << static_cast<int>(step);
    }
}

// Setting the file aside has to succeed before the replacement. If the save went on after this
// fault, it would overwrite the only copy of the unreadable content.
TEST(Faults, UnreadableFileThatCannotBePreservedStaysAndTheSaveFails) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    put(file, "not json");
    FaultyFileSystem faulty{Step::RenameNew};
    EXPECT_EQ(save_saved_state_at(file, example_state(), ExistingFile::Preserve, faulty), SaveError::File);
    EXPECT_EQ(bytes_of(file), "not json");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"nabri.json"});
}

// ---------------------------------------------------------------- Windows

#ifdef _WIN32

TEST(Windows, AtomicReplaceOverAnExistingFile) {
    // First a replacement that must fail, then three that must succeed over a file already in
    // place.
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    put(file, "old content that is longer than nothing");
    // The source does not exist, so the error value must be nonzero, and the target must not have
    // been removed in preparation.
    ASSERT_FALSE(real_file_system().replace(dir.path() / "missing", file).value() == 0);
    EXPECT_EQ(bytes_of(file), "old content that is longer than nothing");
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        // The seeds 1, 2 and 3 give sizes of 10, 20 and 30, so each save replaces a different and
        // smaller state.
        const SavedState state = generated_state(seed * 10, seed);
        ASSERT_EQ(save_saved_state_at(file, state, ExistingFile::Replace), std::nullopt);
        EXPECT_EQ(loaded(load_saved_state_at(file)), state);
    }
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"nabri.json"});
}

// Hidden, not indexed, or whatever the user set: a save keeps it.
TEST(Windows, ASaveKeepsTheFilesAttributes) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    put(file, test::kExampleText);
    const DWORD set = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), set));
    // Some file systems accept the call without storing the bits. Testing them afterwards
    // separates that from a save that loses them.
    if ((GetFileAttributesW(file.c_str()) & set) != set) GTEST_SKIP() << "this file system keeps no such attributes";
    ASSERT_EQ(save_saved_state_at(file, generated_state(2), ExistingFile::Replace), std::nullopt);
    // Masking with the two chosen bits leaves out others that the system may set by itself.
    EXPECT_EQ(GetFileAttributesW(file.c_str()) & set, set);
    EXPECT_EQ(loaded(load_saved_state_at(file)), generated_state(2));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"nabri.json"});
}

TEST(Windows, ASaveThroughASymbolicLinkKeepsTheLink) {
    TempDir dir;
    fs::create_directories(dir.path() / "real");
    const fs::path target = dir.path() / "real" / "list.json";
    put(target, test::kExampleText);
    const fs::path file = dir.path() / "nabri.json";
    // The flag lets an account without elevated rights make the link when developer mode is on.
    const bool made = CreateSymbolicLinkW(file.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = GetFileAttributesW(file.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so it would pass the reparse point test and has to
    // be ruled out first.
    if (!made || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        GTEST_SKIP() << "symbolic links cannot be made here (Wine, or no developer mode)";
    }
    ASSERT_EQ(save_saved_state_at(file, generated_state(2), ExistingFile::Replace), std::nullopt);
    // GetFileAttributesW describes the link itself, not its target, so the bit would be gone if
    // the save had put a regular file there.
    EXPECT_NE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0U);
    EXPECT_EQ(bytes_of(target), *write_saved_state(generated_state(2)));
    EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"list.json"});
}

TEST(Windows, ChineseAndSpacesInTheDataFolderAndWorkingDirectory) {
    TempDir dir;
    // Wide literals reach the path without passing through the code page, which may lack these
    // characters.
    const fs::path data = dir.path() / fs::path{L"漫游 数据"} / L"morrowfen" / L"Nabri" / L"data";
    const fs::path file = data / L"nabri.json";
    const SavedState state = generated_state(5);
    ASSERT_EQ(save_saved_state_at(file, state, ExistingFile::Replace), std::nullopt);
    EXPECT_EQ(loaded(load_saved_state_at(file)), state);
    EXPECT_EQ(names_in(data), std::set<std::string>{"nabri.json"});

    // The fallback location: the bare name in a working directory with such a name.
    const fs::path work = dir.path() / fs::path{L"工作 目录"};
    fs::create_directories(work);
    // The working directory belongs to the whole process. It is restored before the checks, and
    // before the temporary folder is removed, because Windows does not delete a folder that is
    // some process's current one.
    const fs::path previous = fs::current_path();
    fs::current_path(work);
    // A bare name has an empty parent path, so the save must manage without a folder to create.
    const SaveResult saved = save_saved_state_at(fs::path{L"nabri.json"}, example_state(), ExistingFile::Replace);
    const LoadOutcome back = load_saved_state_at(fs::path{L"nabri.json"});
    fs::current_path(previous);
    EXPECT_EQ(saved, std::nullopt);
    EXPECT_EQ(loaded(back), example_state());
    // Reading through the full path shows that the bare name led to the intended folder.
    EXPECT_EQ(bytes_of(work / L"nabri.json"), test::kExampleText);
}

TEST(Windows, PreservedFileInAChineseFolder) {
    TempDir dir;
    const fs::path data = dir.path() / fs::path{L"数据 目录"};
    fs::create_directories(data);
    const fs::path file = data / L"nabri.json";
    // These two bytes are not valid UTF-8, so the load gives File and the outcome passed on below
    // has the save keep them.
    put(file, "\xff\xfe");
    const LoadOutcome outcome = load_saved_state_at(file);
    EXPECT_EQ(without_reason(outcome.result), LoadResult{LoadError::File});
    ASSERT_EQ(save_saved_state_at(file, example_state(), outcome.existing), std::nullopt);
    const auto kept = preserved_in(data);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(bytes_of(data / *kept.begin()), "\xff\xfe");
}

#endif

}  // namespace
}  // namespace nabri
