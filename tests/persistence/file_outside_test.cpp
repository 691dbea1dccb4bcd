// A file another program changed is set aside before a save replaces it;
// copies are listed with what they hold, and a restore keeps the list it
// replaces first.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "persistence/format.hpp"
#include "persistence/saved_state_file.hpp"
#include "file_helpers.hpp"
#include "sample_states.hpp"
#include "support/forwarding_file_system.hpp"
#include "support/temp_dir.hpp"

namespace nabri {
namespace {

using namespace test;

SavedState at(std::uint32_t seed, int hour = 10) {
    SavedState state = generated_state(seed % 4 + 2, seed);
    state.timestamp = OffsetDateTime{{2026, 3, 2}, {static_cast<std::uint8_t>(hour), 30, 0}, 8 * 3600};
    return state;
}

std::set<std::string> outside_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& name : names_in(dir)) {
        if (name.starts_with("nabri.json.outside-")) out.insert(name);
    }
    return out;
}

// Holds the lock on the file and has loaded it, as the running program.
struct Running {
    explicit Running(const fs::path& file, FileSystem& fs = real_file_system()) : saved(file, fs) {
        EXPECT_EQ(saved.claim(), Claim{claim::Sole{}});
        saved.load();
    }
    SavedStateFile saved;
};

void shift_modified(const fs::path& file, std::chrono::seconds by) {
    fs::last_write_time(file, fs::last_write_time(file) + by);
}

TEST(OutsideChanges, AVersionAnotherProgramWroteIsSetAsideBeforeTheSave) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    ASSERT_EQ(save_saved_state_at(file, at(1), ExistingFile::Replace), std::nullopt);
    Running program{file};

    // The program's own saves, one after another, are never taken for outside changes.
    ASSERT_EQ(program.saved.save(at(2)), std::nullopt);
    ASSERT_EQ(program.saved.save(at(3)), std::nullopt);
    EXPECT_FALSE(program.saved.take_outside_kept());
    EXPECT_EQ(outside_in(dir.path()), std::set<std::string>{});

    // Touched without a change (a sync tool, a backup program): nothing to keep.
    shift_modified(file, std::chrono::hours{1});
    ASSERT_EQ(program.saved.save(at(4)), std::nullopt);
    EXPECT_FALSE(program.saved.take_outside_kept());

    // Replaced by hand with an older copy.
    const std::string by_hand = *write_saved_state(at(9));
    put(file, by_hand);
    shift_modified(file, std::chrono::hours{2});
    ASSERT_EQ(program.saved.save(at(5, 11)), std::nullopt);
    EXPECT_TRUE(program.saved.take_outside_kept());
    EXPECT_FALSE(program.saved.take_outside_kept());  // said once
    EXPECT_EQ(outside_in(dir.path()), std::set<std::string>{"nabri.json.outside-20260302T033000Z"});
    EXPECT_EQ(bytes_of(dir.path() / "nabri.json.outside-20260302T033000Z"), by_hand);
    EXPECT_EQ(loaded(load_saved_state_at(file)), at(5, 11));

    // Listed with the day's copy, newer than it.
    const std::vector<Backup> copies = list_backups(file);
    ASSERT_EQ(copies.size(), 2U);
    EXPECT_EQ(copies[0].kind, BackupKind::Outside);
    EXPECT_EQ(copies[0].taken, (OffsetDateTime{{2026, 3, 2}, {11, 30, 0}, 8 * 3600}));
    EXPECT_EQ(copies[1].kind, BackupKind::Daily);

    // The save after it finds its own file again.
    ASSERT_EQ(program.saved.save(at(6, 11)), std::nullopt);
    EXPECT_FALSE(program.saved.take_outside_kept());
    EXPECT_EQ(outside_in(dir.path()).size(), 1U);
}

TEST(OutsideChanges, FilesThatCameOrWentMeanwhile) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    {
        // None at the start, then one appears: it is someone's, and kept.
        Running program{file};
        put(file, "{\"not\": \"ours\"}");
        ASSERT_EQ(program.saved.save(at(1)), std::nullopt);
        EXPECT_TRUE(program.saved.take_outside_kept());
        EXPECT_EQ(outside_in(dir.path()).size(), 1U);
        // Removed meanwhile: nothing to keep, and the save puts the list back.
        fs::remove(file);
        ASSERT_EQ(program.saved.save(at(2)), std::nullopt);
        EXPECT_FALSE(program.saved.take_outside_kept());
        EXPECT_EQ(loaded(load_saved_state_at(file)), at(2));
        program.saved.release();
    }
    // A file that could not be read at the start is set aside as unreadable, not as an outside change.
    put(file, "{\"tasks\": [");
    Running again{file};
    ASSERT_EQ(again.saved.save(at(3)), std::nullopt);
    EXPECT_FALSE(again.saved.take_outside_kept());
    EXPECT_EQ(preserved_in(dir.path()).size(), 1U);
    EXPECT_EQ(outside_in(dir.path()).size(), 1U);
}

// Renaming anything aside fails.
class NoSetAside final : public ForwardingFileSystem {
public:
    std::error_code rename_new(const fs::path&, const fs::path&) override {
        return std::make_error_code(std::errc::permission_denied);
    }
};

TEST(OutsideChanges, WhenTheOutsideVersionCannotBeKeptTheSaveFailsAndLeavesIt) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    ASSERT_EQ(save_saved_state_at(file, at(1), ExistingFile::Replace), std::nullopt);
    NoSetAside disk;
    Running program{file, disk};
    put(file, "changed by hand");
    shift_modified(file, std::chrono::hours{1});
    const SaveResult failed = program.saved.save(at(2));
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->kind, SaveError::File);
    EXPECT_FALSE(failed->reason.empty());
    EXPECT_EQ(bytes_of(file), "changed by hand");
    EXPECT_FALSE(program.saved.take_outside_kept());
}

TEST(Restore, KeepsTheListItReplacesAndReadsTheCopy) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    const fs::path backups = dir.make("backups");
    const fs::path copy = backups / "nabri-2026-03-01.json";
    ASSERT_EQ(save_saved_state_at(copy, at(7), ExistingFile::Replace), std::nullopt);
    put(backups / "nabri-2026-02-28.json", "{\"tasks\": [");
    ASSERT_EQ(save_saved_state_at(file, at(1), ExistingFile::Replace), std::nullopt);
    const std::string on_disk = bytes_of(file);
    Running program{file};

    EXPECT_EQ(program.saved.restore(copy, at(2, 12)), LoadResult{at(7)});
    // The file itself waits for the save that follows.
    EXPECT_EQ(bytes_of(file), on_disk);
    const fs::path kept = backups / "nabri-before-restore-20260302T043000Z.json";
    EXPECT_EQ(loaded(load_saved_state_at(kept)), at(2, 12));
    // A second restore in the same second keeps its own copy.
    EXPECT_EQ(program.saved.restore(copy, at(3, 12)), LoadResult{at(7)});
    EXPECT_EQ(loaded(load_saved_state_at(backups / "nabri-before-restore-20260302T043000Z-2.json")), at(3, 12));

    // Listed newest first, with what each holds; the broken one says so.
    const std::vector<BackupSummary> listed = program.saved.backups();
    ASSERT_EQ(listed.size(), 4U);
    EXPECT_EQ(listed[0].copy.kind, BackupKind::BeforeRestore);
    EXPECT_EQ(listed[1].copy.kind, BackupKind::BeforeRestore);
    EXPECT_EQ(listed[2].copy.path, copy);
    const std::vector<Task> tasks = at(7).tasks;
    const auto open = static_cast<std::size_t>(
        std::count_if(tasks.begin(), tasks.end(), [](const Task& t) { return !t.completed; }));
    EXPECT_EQ(listed[2].counts, (TaskCounts{tasks.size(), open}));
    EXPECT_EQ(listed[3].copy.path, backups / "nabri-2026-02-28.json");
    EXPECT_EQ(listed[3].counts, std::nullopt);
}

// Creating files in the backups folder fails.
class NoNewBackups final : public ForwardingFileSystem {
public:
    std::error_code create_new(const fs::path& path, Handle& out) override {
        if (path.parent_path().filename() == "backups") return std::make_error_code(std::errc::no_space_on_device);
        return ForwardingFileSystem::create_new(path, out);
    }
};

TEST(Restore, FailsWithoutKeepingAnythingWhenTheCopyOrTheKeepingFails) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    const fs::path backups = dir.make("backups");
    const fs::path copy = backups / "nabri-2026-03-01.json";
    ASSERT_EQ(save_saved_state_at(copy, at(7), ExistingFile::Replace), std::nullopt);
    put(backups / "nabri-2026-02-28.json", "not a list");
    {
        Running program{file};
        // Gone since the dialog listed it.
        const LoadResult vanished = program.saved.restore(backups / "nabri-2026-02-27.json", at(2));
        ASSERT_TRUE(std::holds_alternative<LoadError>(vanished));
        EXPECT_FALSE(std::get<LoadError>(vanished).reason.empty());
        EXPECT_EQ(without_reason(program.saved.restore(backups / "nabri-2026-02-28.json", at(2))),
                  LoadResult{LoadError::Format});
        program.saved.release();
    }
    NoNewBackups full;
    Running program{file, full};
    const LoadResult not_kept = program.saved.restore(copy, at(2));
    ASSERT_TRUE(std::holds_alternative<LoadError>(not_kept));
    EXPECT_TRUE(std::get<LoadError>(not_kept).reason.starts_with("当前列表无法先另存："));
    EXPECT_EQ(names_in(backups), (std::set<std::string>{"nabri-2026-03-01.json", "nabri-2026-02-28.json"}));
}

}  // namespace
}  // namespace nabri
