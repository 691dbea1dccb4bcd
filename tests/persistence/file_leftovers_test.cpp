// What is left beside the file: an unreadable file set aside, and the
// temporary files of interrupted saves.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "persistence/saved_state_file.hpp"
#include "file_helpers.hpp"
#include "sample_states.hpp"
#include "support/temp_dir.hpp"

namespace nabri {
namespace {

using namespace test;

TEST(Preserve, TheFirstSaveAfterAFailedLoadKeepsTheUnreadableFile) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    const std::string garbage = "{\"selected_theme\": \"Dark\", \"tasks\": [";  // torn
    put(file, garbage);

    const LoadOutcome outcome = load_saved_state_at(file);
    ASSERT_EQ(without_reason(outcome.result), LoadResult{LoadError::Format});
    ASSERT_EQ(outcome.existing, ExistingFile::Preserve);

    EXPECT_EQ(save_saved_state_at(file, example_state(), outcome.existing), std::nullopt);
    EXPECT_EQ(bytes_of(file), test::kExampleText);
    const auto kept = preserved_in(dir.path());
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(bytes_of(dir.path() / *kept.begin()), garbage);

    // Later saves replace only the new file.
    EXPECT_EQ(save_saved_state_at(file, generated_state(2), ExistingFile::Replace), std::nullopt);
    EXPECT_EQ(preserved_in(dir.path()), kept);
    EXPECT_EQ(names_in(dir.path()).size(), 2U);
}

// A calendar member in a form the reader refuses makes the whole file
// unreadable, and it is kept aside like any other damage.
TEST(Preserve, AMalformedCalendarMemberIsKeptAside) {
    for (const std::string_view member : {R"("lunar_date": {"month": 8, "day": 31})", R"("workday_calendar": "us")"}) {
        TempDir dir;
        const fs::path file = dir.path() / "nabri.json";
        std::string text{test::kExampleText};
        const auto at = text.find("\"day_of_year\": 348");
        ASSERT_NE(at, std::string::npos);
        text.insert(at, std::string{member} + ", ");
        put(file, text);

        const LoadOutcome outcome = load_saved_state_at(file);
        ASSERT_EQ(without_reason(outcome.result), LoadResult{LoadError::Format}) << member;
        EXPECT_EQ(save_saved_state_at(file, example_state(), outcome.existing), std::nullopt);
        const auto kept = preserved_in(dir.path());
        ASSERT_EQ(kept.size(), 1U) << member;
        EXPECT_EQ(bytes_of(dir.path() / *kept.begin()), text);
    }
}

TEST(Preserve, NeverOverwritesAnEarlierPreservedFile) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    for (int round = 0; round < 3; ++round) {
        put(file, "broken " + std::to_string(round));
        EXPECT_EQ(save_saved_state_at(file, example_state(), ExistingFile::Preserve), std::nullopt);
    }
    std::set<std::string> contents;
    for (const auto& name : preserved_in(dir.path())) contents.insert(bytes_of(dir.path() / name));
    EXPECT_EQ(contents, (std::set<std::string>{"broken 0", "broken 1", "broken 2"}));
}

TEST(Preserve, NothingToPreserveWhenTheFileIsGone) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    EXPECT_EQ(save_saved_state_at(file, example_state(), ExistingFile::Preserve), std::nullopt);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"nabri.json"});
}

TEST(StaleTemporaries, OnlyWhatInterruptedSavesLeftIsRemoved) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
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
        "sync.json",
        "sync-state.json",
        "sync-state.json.tmp-0123ABCD",
        "sync-state.json.unreadable-20260101T000000Z",
    };
    for (const auto& name : kept) put(dir.path() / name, "kept");
    for (const char* name : {"nabri.json.tmp-0123abcd", "nabri.json.tmp-89abcdef", "sync.json.tmp-0123abcd",
                             "sync-state.json.tmp-89abcdef"}) {
        put(dir.path() / name, "torn");
    }
    fs::create_directory(dir.path() / "nabri.json.tmp-fedcba98");  // not a file: not ours
    // In backups/, those of daily copies.
    const fs::path backups = dir.make("backups");
    const std::set<std::string> kept_copies{
        "nabri-2026-01-01.json",
        "nabri-2026-01-01.json.tmp-0123ABCD",
        "nabri-2026-02-30.json.tmp-0123abcd",  // no such day
        "nabri.json.tmp-0123abcd",             // not beside the file
        "notes.txt.tmp-0123abcd",
    };
    for (const auto& name : kept_copies) put(backups / name, "kept");
    put(backups / "nabri-2026-01-01.json.tmp-0123abcd", "torn");

    remove_stale_temporaries(file);

    std::set<std::string> expected = kept;
    expected.insert("nabri.json.tmp-fedcba98");
    expected.insert("backups");
    EXPECT_EQ(names_in(dir.path()), expected);
    EXPECT_EQ(names_in(backups), kept_copies);
    EXPECT_EQ(bytes_of(file), "kept");
}

// The file's life in one program: an unreadable file is kept aside by the
// first save only, and leftovers of interrupted saves are cleared only by
// the holder of the lock.
TEST(SavedStateFileLife, KeepsAnUnreadableFileAsideOnceAndClearsLeftoversOnlyUnderTheLock) {
    for (const bool lock_held : {false, true}) {
        TempDir dir;
        const fs::path file = dir.path() / "nabri.json";
        put(file, "{\"tasks\": [");
        put(dir.path() / "nabri.json.tmp-0123abcd", "torn");
        SavedStateFile other(file);  // another program on the same list, holding the lock or not
        if (!lock_held) {
            ASSERT_EQ(other.claim(), Claim{claim::Sole{}});
        }
        SavedStateFile saved_file(file);
        ASSERT_EQ(std::holds_alternative<claim::Sole>(saved_file.claim()), lock_held);

        EXPECT_EQ(without_reason(saved_file.load()), LoadResult{LoadError::Format});
        EXPECT_EQ(fs::exists(dir.path() / "nabri.json.tmp-0123abcd"), !lock_held);
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(saved_file.save(generated_state(round + 1)), std::nullopt);
            EXPECT_EQ(preserved_in(dir.path()).size(), 1U) << lock_held << " " << round;
        }
        EXPECT_EQ(loaded(load_saved_state_at(file)), generated_state(2));
    }
}

}  // namespace
}  // namespace nabri
