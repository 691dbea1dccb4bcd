// One load and one save: what each makes of the file it finds.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "persistence/format.hpp"
#include "persistence/saved_state_file.hpp"
#include "platform/file_system.hpp"
#include "file_helpers.hpp"
#include "sample_states.hpp"
#include "support/temp_dir.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace nabri {
namespace {

using namespace test;

TEST(Load, OutcomeAndWhatTheNextSaveMustDo) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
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
        fs::remove(file);
        if (c.content) put(file, *c.content);
        const LoadOutcome outcome = load_saved_state_at(file);
        EXPECT_EQ(without_reason(outcome.result), c.result) << c.name;
        EXPECT_EQ(outcome.existing, c.existing) << c.name;
        // Every failure but a first start says why, naming the file.
        if (const auto* error = std::get_if<LoadError>(&outcome.result); error && c.content) {
            EXPECT_NE(error->reason.find(file.filename().string() + ": "), std::string::npos) << error->reason;
        } else if (error) {
            EXPECT_EQ(error->reason, "");
        }
        if (c.content) {
            EXPECT_EQ(bytes_of(file), *c.content) << c.name << ": a load never changes the file";
        }
    }
}

TEST(Load, DirectoryInPlaceOfTheFile) {
    TempDir dir;
    fs::create_directory(dir.path() / "nabri.json");
    const LoadOutcome outcome = load_saved_state_at(dir.path() / "nabri.json");
    EXPECT_EQ(without_reason(outcome.result), LoadResult{LoadError::File});
}

// A huge file is refused before anything is allocated for it, and set aside
// at the first save like any other unreadable file.
TEST(Load, OversizeFileIsRefusedAndSetAside) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    { std::ofstream{file}; }
    fs::resize_file(file, kMaxSavedStateBytes + 1);  // sparse: takes no room on the disk

    const LoadOutcome outcome = load_saved_state_at(file);
    ASSERT_EQ(without_reason(outcome.result), LoadResult{LoadError::File});
    EXPECT_NE(std::get<LoadError>(outcome.result).reason.find("larger than 1 GiB"), std::string::npos);
    ASSERT_EQ(outcome.existing, ExistingFile::Preserve);

    ASSERT_EQ(save_saved_state_at(file, example_state(), outcome.existing), std::nullopt);
    EXPECT_EQ(bytes_of(file), test::kExampleText);
    const auto kept = preserved_in(dir.path());
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(fs::file_size(dir.path() / *kept.begin()), kMaxSavedStateBytes + 1);
}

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
    EXPECT_EQ(real_file_system().read_file("/proc/self/status", out, 10), std::errc::file_too_large);
#endif
}

TEST(Save, CreatesTheDirectoriesAndWritesTheExactText) {
    TempDir dir;
    const fs::path file = dir.path() / "a" / "b" / "nabri.json";
    EXPECT_EQ(save_saved_state_at(file, example_state(), ExistingFile::Replace), std::nullopt);
    EXPECT_EQ(bytes_of(file), test::kExampleText);
    EXPECT_EQ(names_in(file.parent_path()), std::set<std::string>{"nabri.json"});
}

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
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    put(file, test::kExampleText);
    const auto write_bits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(file, write_bits, fs::perm_options::remove);

    SavedStateFile saved{file};
    ASSERT_TRUE(std::holds_alternative<SavedState>(saved.load()));
    const SaveResult refused = saved.save(generated_state(3));
    EXPECT_EQ(refused, (SaveError{SaveError::File, "文件为只读"}));
    EXPECT_EQ(bytes_of(file), test::kExampleText);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"nabri.json"});

    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(saved.save(generated_state(3)), std::nullopt);
    EXPECT_EQ(bytes_of(file), *write_saved_state(generated_state(3)));
}

TEST(Save, UnwritableSnapshotIsFormatAndTouchesNothing) {
    TempDir dir;
    const fs::path file = dir.path() / "sub" / "nabri.json";
    SavedState bad = example_state();
    bad.timestamp.offset_seconds = 8 * 3600 + 30;
    EXPECT_EQ(save_saved_state_at(file, bad, ExistingFile::Replace), SaveError::Format);
    EXPECT_FALSE(fs::exists(dir.path() / "sub"));
}

TEST(Save, DirectoryInPlaceOfTheFileFailsWithFile) {
    for (const auto existing : {ExistingFile::Replace, ExistingFile::Preserve}) {
        TempDir dir;
        const fs::path file = dir.path() / "nabri.json";
        fs::create_directory(file);
        put(file / "inside.txt", "kept");
        EXPECT_EQ(save_saved_state_at(file, example_state(), existing), SaveError::File);
        EXPECT_EQ(bytes_of(file / "inside.txt"), "kept");
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"nabri.json"});
    }
}

TEST(Save, FileInPlaceOfTheDirectoryFailsWithFile) {
    TempDir dir;
    put(dir.path() / "data", "not a directory");
    EXPECT_EQ(save_saved_state_at(dir.path() / "data" / "nabri.json", example_state(), ExistingFile::Replace),
              SaveError::File);
    EXPECT_EQ(bytes_of(dir.path() / "data"), "not a directory");
}

#ifndef _WIN32
TEST(Save, UnwritableDirectoryFailsWithFileAndKeepsTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    ASSERT_EQ(save_saved_state_at(file, example_state(), ExistingFile::Replace), std::nullopt);
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(save_saved_state_at(file, generated_state(3), ExistingFile::Replace), SaveError::File);
    EXPECT_EQ(save_saved_state_at(dir.path() / "new" / "nabri.json", example_state(), ExistingFile::Replace),
              SaveError::File);
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(bytes_of(file), test::kExampleText);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"nabri.json"});
}
#endif

}  // namespace
}  // namespace nabri
