// What only Windows has: the replace over an existing file, file attributes,
// links that need rights, and folder names outside the code page.

#ifdef _WIN32

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "persistence/format.hpp"
#include "persistence/saved_state_file.hpp"
#include "platform/file_system.hpp"
#include "platform/windows.hpp"
#include "file_helpers.hpp"
#include "sample_states.hpp"
#include "support/temp_dir.hpp"

namespace nabri {
namespace {

using namespace test;

// Calls the replace step directly for the failing case, then goes through whole saves, which have
// to work with the target already in place.
TEST(Windows, AtomicReplaceOverAnExistingFile) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    put(file, "old content that is longer than nothing");
    ASSERT_FALSE(real_file_system().replace(dir.path() / "missing", file).value() == 0);
    // A failed replacement must leave the old text as it was, not an empty or missing file.
    EXPECT_EQ(bytes_of(file), "old content that is longer than nothing");
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        const SavedState state = generated_state(seed * 10, seed);
        ASSERT_EQ(save_saved_state_at(file, state, ExistingFile::Replace), std::nullopt);
        EXPECT_EQ(loaded(load_saved_state_at(file)), state);
    }
    // After three saves in a row, a single name shows that none of them left a temporary file or a
    // backup.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"nabri.json"});
}

// Hidden, not indexed, or whatever the user set: a save keeps it.
TEST(Windows, ASaveKeepsTheFilesAttributes) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    put(file, test::kExampleText);
    // Two bits are set together, so a save that carries over only one of them fails the comparison
    // below.
    const DWORD set = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), set));
    // The bits are read back before the save. If they are already missing here, the file system
    // dropped them and the test could say nothing about saving.
    if ((GetFileAttributesW(file.c_str()) & set) != set) GTEST_SKIP() << "this file system keeps no such attributes";
    ASSERT_EQ(save_saved_state_at(file, generated_state(2), ExistingFile::Replace), std::nullopt);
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
    // The call can be refused for lack of rights, so its result is kept and judged together with
    // the attributes instead of being asserted.
    const bool made = CreateSymbolicLinkW(file.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = GetFileAttributesW(file.c_str());
    // Three conditions must hold before the test goes on: the call reported success, the
    // attributes could be read, and the new entry really is a reparse point.
    if (!made || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        GTEST_SKIP() << "symbolic links cannot be made here (Wine, or no developer mode)";
    }
    ASSERT_EQ(save_saved_state_at(file, generated_state(2), ExistingFile::Replace), std::nullopt);
    EXPECT_NE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0U);
    // The new content is read from the target's own path, so a file written in place of the link
    // could not pass for it.
    EXPECT_EQ(bytes_of(target), *write_saved_state(generated_state(2)));
    EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"list.json"});
}

TEST(Windows, ChineseAndSpacesInTheDataFolderAndWorkingDirectory) {
    TempDir dir;
    // The folder names hold both a space and characters outside ASCII, and none of the folders
    // exists, so the save creates them all.
    const fs::path data = dir.path() / fs::path{L"漫游 数据"} / L"morrowfen" / L"Nabri" / L"data";
    const fs::path file = data / L"nabri.json";
    const SavedState state = generated_state(5);
    ASSERT_EQ(save_saved_state_at(file, state, ExistingFile::Replace), std::nullopt);
    EXPECT_EQ(loaded(load_saved_state_at(file)), state);
    EXPECT_EQ(names_in(data), std::set<std::string>{"nabri.json"});

    // The fallback location: the bare name in a working directory with such a name.
    const fs::path work = dir.path() / fs::path{L"工作 目录"};
    fs::create_directories(work);
    // Between the two changes of directory there is no check that could end the test early, so the
    // old directory comes back even when a result is wrong.
    const fs::path previous = fs::current_path();
    fs::current_path(work);
    const SaveResult saved = save_saved_state_at(fs::path{L"nabri.json"}, example_state(), ExistingFile::Replace);
    const LoadOutcome back = load_saved_state_at(fs::path{L"nabri.json"});
    // From here on the relative name would mean another file, which is why both results were
    // collected first.
    fs::current_path(previous);
    EXPECT_EQ(saved, std::nullopt);
    EXPECT_EQ(loaded(back), example_state());
    EXPECT_EQ(bytes_of(work / L"nabri.json"), test::kExampleText);
}

TEST(Windows, PreservedFileInAChineseFolder) {
    TempDir dir;
    const fs::path data = dir.path() / fs::path{L"数据 目录"};
    fs::create_directories(data);
    const fs::path file = data / L"nabri.json";
    // The content is made of raw bytes that no text conversion would return unchanged, so the last
    // comparison shows that the file was kept as bytes.
    put(file, "\xff\xfe");
    const LoadOutcome outcome = load_saved_state_at(file);
    EXPECT_EQ(without_reason(outcome.result), LoadResult{LoadError::File});
    ASSERT_EQ(save_saved_state_at(file, example_state(), outcome.existing), std::nullopt);
    // The kept file's name has an ASCII prefix, so it can be matched as a narrow string although
    // the folder's name is not ASCII.
    const auto kept = preserved_in(data);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(bytes_of(data / *kept.begin()), "\xff\xfe");
}

}  // namespace
}  // namespace nabri

#endif
