// The daily copies in backups/ beside the file: made by the first save of a
// day, kept to the newest fourteen, never at the cost of the save itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "persistence/saved_state_file.hpp"
#include "file_helpers.hpp"
#include "sample_states.hpp"
#include "support/forwarding_file_system.hpp"
#include "support/temp_dir.hpp"

namespace nabri {
namespace {

using namespace test;

// A varied state saved on `day`.
SavedState on(CivilDate day, std::uint32_t seed) {
    SavedState state = generated_state(seed % 5 + 1, seed);
    state.timestamp.date = day;
    return state;
}

std::set<std::string> files_in(const fs::path& dir) { return fs::exists(dir) ? names_in(dir) : std::set<std::string>{}; }

// Holds the lock on the file, as the running program does, and loads it.
struct Holder {
    explicit Holder(const fs::path& file, FileSystem& fs = real_file_system()) : saved(file, fs) {
        EXPECT_EQ(saved.claim(), Claim{claim::Sole{}});
        saved.load();
    }
    SavedStateFile saved;
};

// A daily copy as list_backups reports it.
Backup daily(CivilDate day, fs::path path) {
    return {BackupKind::Daily, {day, {}, static_cast<std::int32_t>(kAppOffset.count())}, std::move(path)};
}

constexpr CivilDate kMonday{2026, 3, 2};
constexpr CivilDate kTuesday{2026, 3, 3};
constexpr CivilDate kWednesday{2026, 3, 4};

TEST(DailyBackups, TheFirstSaveOfEachDayCopiesTheFileAsItWas) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    const fs::path backups = dir.path() / "backups";
    const fs::path tuesday_copy = backups / "nabri-2026-03-03.json";
    const fs::path wednesday_copy = backups / "nabri-2026-03-04.json";
    {
        Holder first{file};
        // Nothing saved yet: nothing to copy, and that was Monday's one try.
        ASSERT_EQ(first.saved.save(on(kMonday, 1)), std::nullopt);
        ASSERT_EQ(first.saved.save(on(kMonday, 2)), std::nullopt);
        EXPECT_EQ(files_in(backups), std::set<std::string>{});

        const std::string monday_last = bytes_of(file);
        ASSERT_EQ(first.saved.save(on(kTuesday, 3)), std::nullopt);
        EXPECT_EQ(bytes_of(tuesday_copy), monday_last);
        ASSERT_EQ(first.saved.save(on(kTuesday, 4)), std::nullopt);
        EXPECT_EQ(bytes_of(tuesday_copy), monday_last);

        const std::string tuesday_last = bytes_of(file);
        ASSERT_EQ(first.saved.save(on(kWednesday, 5)), std::nullopt);
        EXPECT_EQ(bytes_of(wednesday_copy), tuesday_last);
        EXPECT_EQ(bytes_of(tuesday_copy), monday_last);
        first.saved.release();
    }
    // A restart on the same day finds that day's copy made: it stays.
    const std::string wednesday_copied = bytes_of(wednesday_copy);
    Holder again{file};
    ASSERT_EQ(again.saved.save(on(kWednesday, 6)), std::nullopt);
    EXPECT_EQ(bytes_of(wednesday_copy), wednesday_copied);
    EXPECT_EQ(loaded(load_saved_state_at(file)), on(kWednesday, 6));

    EXPECT_EQ(list_backups(file), (std::vector<Backup>{daily(kWednesday, wednesday_copy), daily(kTuesday, tuesday_copy)}));
}

TEST(DailyBackups, AnUnreadableFileIsSetAsideNotCopied) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    put(file, "{\"tasks\": [");
    Holder holder{file};
    ASSERT_EQ(holder.saved.save(on(kMonday, 1)), std::nullopt);
    ASSERT_EQ(holder.saved.save(on(kMonday, 2)), std::nullopt);
    EXPECT_EQ(preserved_in(dir.path()).size(), 1U);
    EXPECT_EQ(files_in(dir.path() / "backups"), std::set<std::string>{});
}

TEST(DailyBackups, OnlyTheHolderOfTheLockMakesCopies) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    ASSERT_EQ(save_saved_state_at(file, on(kMonday, 1), ExistingFile::Replace), std::nullopt);
    SavedStateFile holder(file);
    ASSERT_EQ(holder.claim(), Claim{claim::Sole{}});
    SavedStateFile other(file);
    ASSERT_TRUE(std::holds_alternative<claim::AnotherRuns>(other.claim()));
    other.load();
    ASSERT_EQ(other.save(on(kTuesday, 2)), std::nullopt);
    ASSERT_EQ(other.save(on(kWednesday, 3)), std::nullopt);
    EXPECT_FALSE(fs::exists(dir.path() / "backups"));
}

std::string january(int day) { return (day < 10 ? "nabri-2026-01-0" : "nabri-2026-01-") + std::to_string(day) + ".json"; }

TEST(DailyBackups, KeepsTheFourteenNewestDatedCopiesAndTouchesNothingElse) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    const fs::path backups = dir.make("backups");
    ASSERT_EQ(save_saved_state_at(file, on(kMonday, 1), ExistingFile::Replace), std::nullopt);
    // Sixteen days of January; their order on disk is not the dates' order.
    for (int day = 16; day >= 1; --day) {
        put(backups / january(day), "copy " + std::to_string(day));
    }
    const std::set<std::string> others{
        "nabri-before-restore-2025-01-01.json",
        "nabri-2026-02-30.json",  // no such day
        "nabri-2025-1-05.json",
        "nabri-2025-01-05.json.bak",
        "nabri.json.unreadable-20250101T000000Z",
        "notes.txt",
    };
    for (const auto& name : others) put(backups / name, "other");
    fs::create_directory(backups / "nabri-2025-12-01.json");  // not a file: not a copy
    put(dir.path() / "nabri-2020-01-01.json", "outside");

    Holder holder{file};
    ASSERT_EQ(holder.saved.save(on(kMonday, 2)), std::nullopt);

    std::set<std::string> expected = others;
    expected.insert("nabri-2025-12-01.json");
    expected.insert("nabri-2026-03-02.json");
    for (int day = 4; day <= 16; ++day) {
        expected.insert(january(day));
    }
    EXPECT_EQ(names_in(backups), expected);
    for (const auto& name : others) EXPECT_EQ(bytes_of(backups / name), "other") << name;
    EXPECT_EQ(bytes_of(backups / "nabri-2026-01-04.json"), "copy 4");
    EXPECT_EQ(bytes_of(dir.path() / "nabri-2020-01-01.json"), "outside");
    EXPECT_EQ(list_backups(file).size(), kDailyBackupsKept);
}

TEST(ListBackups, NewestFirstAndOnlyExactNamesOfRealDays) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    EXPECT_EQ(list_backups(file), std::vector<Backup>{});  // no folder yet

    const fs::path backups = dir.make("backups");
    for (const char* name : {"nabri-2025-12-31.json", "nabri-2024-02-29.json", "nabri-2026-01-10.json",
                             "nabri-2026-01-09.json"}) {
        put(backups / name, "{}");
    }
    for (const char* name : {"nabri-2026-02-29.json", "nabri-2026-13-01.json", "nabri-2026-00-10.json",
                             "nabri-2026-01-00.json", "nabri-+026-01-01.json", "nabri-2026_01_01.json",
                             "Nabri-2026-01-01.json", "nabri-2026-01-01.JSON", "nabri-2026-01-01.json.tmp-0123abcd",
                             "nabri-20260-01-01.json", "xnabri-2026-01-01.json"}) {
        put(backups / name, "{}");
    }
    fs::create_directory(backups / "nabri-2026-03-03.json");

    EXPECT_EQ(list_backups(file), (std::vector<Backup>{daily({2026, 1, 10}, backups / "nabri-2026-01-10.json"),
                                                       daily({2026, 1, 9}, backups / "nabri-2026-01-09.json"),
                                                       daily({2025, 12, 31}, backups / "nabri-2025-12-31.json"),
                                                       daily({2024, 2, 29}, backups / "nabri-2024-02-29.json")}));
}

enum class Step { CreateDirectories, CreateNew, Write, Replace };

// The real file system with one step of writing a daily copy made to fail.
// It has no links, as on Windows, so the copy is written out.
class FaultyBackups final : public ForwardingFileSystem {
public:
    explicit FaultyBackups(Step failing) : failing_(failing) {}

    std::error_code link_new(const fs::path&, const fs::path&) override {
        return std::make_error_code(std::errc::operation_not_supported);
    }

    void heal() { healed_ = true; }
    int faults() const { return faults_; }

    std::error_code create_directories(const fs::path& d) override {
        if (d.filename() == "backups" && fault(Step::CreateDirectories)) return injected();
        return ForwardingFileSystem::create_directories(d);
    }
    std::error_code create_new(const fs::path& p, Handle& out) override {
        if (in_backups(p) && fault(Step::CreateNew)) return injected();
        const std::error_code error = ForwardingFileSystem::create_new(p, out);
        if (in_backups(p)) copy_ = out.value;
        return error;
    }
    std::error_code write(Handle f, std::string_view bytes) override {
        if (f.value != copy_ || !fault(Step::Write)) return ForwardingFileSystem::write(f, bytes);
        (void)ForwardingFileSystem::write(f, bytes.substr(0, bytes.size() / 2));  // a torn write
        return injected();
    }
    std::error_code close(Handle f) override {
        if (f.value == copy_) copy_ = -1;
        return ForwardingFileSystem::close(f);
    }
    std::error_code replace(const fs::path& from, const fs::path& to) override {
        if (in_backups(to) && fault(Step::Replace)) return injected();
        return ForwardingFileSystem::replace(from, to);
    }

private:
    static bool in_backups(const fs::path& p) { return p.parent_path().filename() == "backups"; }
    bool fault(Step step) {
        if (healed_ || step != failing_) return false;
        ++faults_;
        return true;
    }
    static std::error_code injected() { return std::make_error_code(std::errc::no_space_on_device); }

    Step failing_;
    bool healed_ = false;
    int faults_ = 0;
    std::intptr_t copy_ = -1;
};

TEST(DailyBackups, AFailedCopyLetsTheSaveGoOnAndWaitsForTheNextDay) {
    for (const Step step : {Step::CreateDirectories, Step::CreateNew, Step::Write, Step::Replace}) {
        SCOPED_TRACE(static_cast<int>(step));
        TempDir dir;
        const fs::path file = dir.path() / "nabri.json";
        const fs::path backups = dir.path() / "backups";
        ASSERT_EQ(save_saved_state_at(file, on(kMonday, 1), ExistingFile::Replace), std::nullopt);
        FaultyBackups faulty{step};
        Holder holder{file, faulty};

        ASSERT_EQ(holder.saved.save(on(kTuesday, 2)), std::nullopt);
        EXPECT_EQ(loaded(load_saved_state_at(file)), on(kTuesday, 2));
        EXPECT_EQ(faulty.faults(), 1);
        EXPECT_EQ(files_in(backups), std::set<std::string>{});  // no copy, no temporary file

        // Not again the same day, even once the disk has room.
        faulty.heal();
        ASSERT_EQ(holder.saved.save(on(kTuesday, 3)), std::nullopt);
        EXPECT_EQ(files_in(backups), std::set<std::string>{});

        const std::string tuesday_last = bytes_of(file);
        ASSERT_EQ(holder.saved.save(on(kWednesday, 4)), std::nullopt);
        EXPECT_EQ(files_in(backups), std::set<std::string>{"nabri-2026-03-04.json"});
        EXPECT_EQ(bytes_of(backups / "nabri-2026-03-04.json"), tuesday_last);
    }
}

// ---- The copies syncs with conflicts leave ------------------------------------

// A list stamped at `hour`:`minute`:`second` on 3 March 2026 at UTC+08:00.
SavedState stamped(std::uint32_t seed, std::uint8_t hour, std::uint8_t minute, std::uint8_t second) {
    SavedState state = generated_state(seed % 5 + 1, seed);
    state.timestamp = OffsetDateTime{kTuesday, {hour, minute, second}, 8 * 3600};
    return state;
}

TEST(SyncConflictCopies, EachKeepsItsOwnNameIsListedAndReadsBack) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    const fs::path backups = dir.path() / "backups";
    ASSERT_EQ(save_saved_state_at(file, on(kMonday, 1), ExistingFile::Replace), std::nullopt);
    Holder holder{file};

    // Two in one second: the second never replaces the first.
    ASSERT_EQ(holder.saved.keep_conflict_copy(stamped(2, 10, 32, 5)), std::nullopt);
    ASSERT_EQ(holder.saved.keep_conflict_copy(stamped(3, 10, 32, 5)), std::nullopt);
    ASSERT_EQ(holder.saved.keep_conflict_copy(stamped(4, 11, 0, 0)), std::nullopt);
    const fs::path first = backups / "nabri-sync-conflict-20260303T023205Z.json";
    const fs::path second = backups / "nabri-sync-conflict-20260303T023205Z-2.json";
    const fs::path third = backups / "nabri-sync-conflict-20260303T030000Z.json";
    EXPECT_EQ(names_in(backups), (std::set<std::string>{first.filename().string(), second.filename().string(),
                                                        third.filename().string()}));
    EXPECT_EQ(loaded(load_saved_state_at(first)), stamped(2, 10, 32, 5));
    EXPECT_EQ(loaded(load_saved_state_at(second)), stamped(3, 10, 32, 5));

    // Listed newest first beside the other kinds, at the time they were taken.
    ASSERT_EQ(holder.saved.save(on(kTuesday, 5)), std::nullopt);  // Tuesday's daily copy
    const std::vector<BackupSummary> listed = holder.saved.backups();
    ASSERT_EQ(listed.size(), 4U);
    EXPECT_EQ(listed[0].copy, (Backup{BackupKind::SyncConflict, {kTuesday, {11, 0, 0}, 8 * 3600}, third}));
    EXPECT_EQ(listed[1].copy.kind, BackupKind::SyncConflict);
    EXPECT_EQ(listed[2].copy.kind, BackupKind::SyncConflict);
    EXPECT_EQ(listed[2].copy.taken, (OffsetDateTime{kTuesday, {10, 32, 5}, 8 * 3600}));
    EXPECT_EQ((std::set<fs::path>{listed[1].copy.path, listed[2].copy.path}), (std::set<fs::path>{first, second}));
    EXPECT_EQ(listed[3].copy, daily(kTuesday, backups / "nabri-2026-03-03.json"));
    const std::vector<Task> tasks = stamped(4, 11, 0, 0).tasks;
    const auto open = std::count_if(tasks.begin(), tasks.end(), [](const Task& t) { return !t.completed; });
    EXPECT_EQ(listed[0].counts, (TaskCounts{tasks.size(), static_cast<std::size_t>(open)}));

    // What an interrupted write of one leaves is cleared at the next start;
    // names that only look like one stay.
    put(backups / "nabri-sync-conflict-20260303T040000Z.json.tmp-0123abcd", "torn");
    for (const char* name : {"nabri-sync-conflict-20260303T040000Z.json.tmp-0123abcdx",
                             "nabri-sync-conflict-2026-03-03.json", "nabri-sync-conflict-20260303T250000Z.json",
                             "nabri-sync-conflict-20260303T040000Z-.json"}) {
        put(backups / name, "{}");
    }
    holder.saved.release();
    Holder again{file};
    EXPECT_FALSE(fs::exists(backups / "nabri-sync-conflict-20260303T040000Z.json.tmp-0123abcd"));
    EXPECT_TRUE(fs::exists(backups / "nabri-sync-conflict-20260303T040000Z.json.tmp-0123abcdx"));
    EXPECT_EQ(list_backups(file).size(), 4U);
}

TEST(SyncConflictCopies, TheFourteenNewestAreKeptAndNoOtherCopyIsTouched) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    const fs::path backups = dir.make("backups");
    ASSERT_EQ(save_saved_state_at(file, on(kMonday, 1), ExistingFile::Replace), std::nullopt);
    const auto conflict = [](int day) {
        return std::string{"nabri-sync-conflict-202601"} + (day < 10 ? "0" : "") + std::to_string(day) + "T000000Z.json";
    };
    for (int day = 16; day >= 1; --day) put(backups / conflict(day), "copy " + std::to_string(day));
    const std::set<std::string> others{january(1), january(2), "nabri-before-restore-20260101T000000Z.json",
                                       "notes.txt"};
    for (const auto& name : others) put(backups / name, "other");

    ASSERT_EQ(keep_conflict_copy(file, stamped(1, 9, 0, 0)), std::nullopt);

    std::set<std::string> expected = others;
    expected.insert("nabri-sync-conflict-20260303T010000Z.json");
    for (int day = 4; day <= 16; ++day) expected.insert(conflict(day));
    EXPECT_EQ(names_in(backups), expected);
    for (const auto& name : others) EXPECT_EQ(bytes_of(backups / name), "other") << name;
}

TEST(SyncConflictCopies, ACopyThatCannotBeWrittenFailsAndDeletesNothing) {
    TempDir dir;
    const fs::path file = dir.path() / "nabri.json";
    ASSERT_EQ(save_saved_state_at(file, on(kMonday, 1), ExistingFile::Replace), std::nullopt);
    put(dir.path() / "backups", "a file where the folder goes");
    const SaveResult failed = keep_conflict_copy(file, stamped(1, 9, 0, 0));
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->kind, SaveError::File);
    EXPECT_EQ(bytes_of(dir.path() / "backups"), "a file where the folder goes");
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"backups", "nabri.json"}));
}

}  // namespace
}  // namespace nabri
