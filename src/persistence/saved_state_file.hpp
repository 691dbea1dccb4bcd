#pragma once

// Finding, loading and saving the saved-state file. Both operations block and
// return their outcome as a value; the caller runs them off the GUI thread, one
// at a time, and does any waiting between saves itself.
//
// Typical use by the shell:
//
//     LoadOutcome loaded = load_saved_state_at(path);           // once, at start
//     ExistingFile existing = loaded.existing;                   // keep this
//     ... deliver loaded.result as the Loaded message ...
//     SaveResult saved = save_saved_state_at(path, snapshot, existing);
//     if (!saved) existing = ExistingFile::Replace;              // after each save
//
// `path` is saved_state_path(), worked out once by the entry point;
// SavedStateFile below does all of this for the window.
//
// The save never leaves a torn file: it writes a temporary file beside the
// target, flushes it to the disk and renames it over the target; on failure
// the old file is untouched and the temporary file is removed. When the path
// is a symbolic link, the target is the file it leads to, and the link stays.
// The new file keeps the old one's permission bits (POSIX) or attributes and
// access rights (Windows).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backup.hpp"
#include "core/calendar.hpp"
#include "core/saved_state.hpp"
#include "persistence/instance_lock.hpp"
#include "persistence/content_hash.hpp"
#include "platform/file_system.hpp"

namespace nabri {

inline constexpr const char* kSavedStateFileName = "nabri.json";

// Why a save fails on a file the person made read-only; it is never replaced.
inline constexpr std::string_view kReadOnlyReason = "文件为只读";

// A larger file is refused before anything is allocated for it: 100,000 tasks
// take some 42 MB, so no list the program wrote comes near.
inline constexpr std::uint64_t kMaxSavedStateBytes = std::uint64_t{1} << 30;

// <roaming app data>/morrowfen/Nabri/data/nabri.json when both the roaming and
// the local folder are found; else nabri.json in the current directory; else
// the bare file name. No side effects; evaluated afresh by every call.
std::filesystem::path saved_state_path();

// What the next save must do with the file that is at the path now.
enum class ExistingFile : std::uint8_t {
    // Absent, or it was loaded: the save simply replaces it.
    Replace,
    // It is there but could not be loaded. Before replacing it, the save
    // renames it to "nabri.json.unreadable-<UTC date-time>" beside it, a name
    // no later save touches; if that fails the save fails with File and the
    // file stays. Keep passing Preserve until a save succeeds.
    Preserve,
};

struct LoadOutcome {
    LoadResult result;
    // Preserve when the load failed for any reason but the file's absence.
    ExistingFile existing = ExistingFile::Replace;
};

// Daily copies of the file live in this folder beside it, one a day, named
// "nabri-YYYY-MM-DD.json" after the day of the save that made them. A restore
// first keeps the list it replaces there too, as
// "nabri-before-restore-<UTC date-time>.json", and a sync with conflicts
// keeps the versions that lost as "nabri-sync-conflict-<UTC date-time>.json".
// A second copy of either kind in the same second gets "-2" (and so on)
// before ".json".
inline constexpr const char* kBackupFolderName = "backups";
// How many daily copies are kept; older ones are deleted after a new copy.
inline constexpr std::size_t kDailyBackupsKept = 14;
// The same for the copies syncs with conflicts leave. Nothing else in the
// folder is ever deleted.
inline constexpr std::size_t kSyncConflictCopiesKept = 14;

// The copies of the file, newest first: the daily copies, those kept
// before a restore and those syncs with conflicts left (regular files in its
// backups folder, named exactly as above with a date that exists), and the
// versions another program left,
// set aside beside it as "nabri.json.outside-<UTC date-time>". Nothing when
// none can be found.
std::vector<Backup> list_backups(const std::filesystem::path& saved_state_file,
                                 FileSystem& fs = real_file_system());

// Writes `copy` (a list a sync with conflicts left) into the backups folder
// beside the file, named after its timestamp, atomically, then deletes all
// but the newest kSyncConflictCopiesKept such copies. File: the folder or the
// copy could not be written; nothing is deleted then.
SaveResult keep_conflict_copy(const std::filesystem::path& saved_state_file, const SavedState& copy,
                              FileSystem& fs = real_file_system());

// The copies with what each holds, read whole: for the list in the window.
std::vector<BackupSummary> summarize_backups(const std::filesystem::path& saved_state_file,
                                             FileSystem& fs = real_file_system());

// Removes the temporary files that interrupted saves left beside the file
// ("nabri.json.tmp-" and eight hexadecimal digits, and the same after the
// names of the sync files) and in its backups folder (a daily copy's name
// followed by the same), and nothing else. Only
// for the one instance that holds the lock on this file: another one's save
// may be under way.
void remove_stale_temporaries(const std::filesystem::path& path, FileSystem& fs = real_file_system());

// The saved-state file's whole life in one running program: the instance
// lock beside it, the load at start, every save after it, keeping a file that
// could not be loaded aside until the first save replaces it, the daily
// copies, and clearing what interrupted saves left. Leftovers are removed and
// daily copies written only while this object holds the lock, since another
// instance's save may be under way.
//
// The first save of each day (the snapshot's own day) first copies the file
// as it is into the backups folder, unless that day's copy is there already,
// then deletes all but the newest kDailyBackupsKept copies. A copy that
// cannot be made never fails the save; it is tried again on the next day.
//
// Nothing another program wrote is overwritten unseen: before it replaces
// the file, a save checks that it is still the one this object last read or
// wrote (size and modification time, and when those differ its content
// against a hash). When it is not, that version is set aside as
// "nabri.json.outside-<UTC date-time>" first, and take_outside_kept() says so.
//
// claim(), take_over() and release() run on the thread that made the object,
// before load() and after the last save. load() runs once, before any save;
// each call blocks and is meant for a worker thread, one at a time.
class SavedStateFile {
public:
    explicit SavedStateFile(std::filesystem::path path, FileSystem& fs = real_file_system());

    const std::filesystem::path& path() const { return path_; }
    // Names the lock file and the local channel where later starts find this one.
    const std::string& instance_key() const { return key_; }

    // The instance lock (see InstanceLock).
    Claim claim(const Wait& wait = sleep_for) { return lock_.claim(wait); }
    Claim take_over() { return lock_.take_over(); }
    void release() { lock_.release(); }

    LoadResult load();
    SaveResult save(const SavedState& snapshot);
    // Whether a save since the last call set aside a version another program
    // had written; asking clears it.
    bool take_outside_kept() { return outside_kept_.exchange(false); }

    // The copies, read whole (see summarize_backups).
    std::vector<BackupSummary> backups() { return summarize_backups(path_, fs_); }
    // Reads the copy at `copy` for a restore and, when it reads, keeps
    // `current` (the list it is to replace) as one more copy, marked as kept
    // before a restore. Fails with a reason for the window, and keeps nothing,
    // when the copy cannot be read or `current` cannot be kept. The list on
    // disk stays as it is: the caller saves the restored one as any change.
    LoadResult restore(const std::filesystem::path& copy, const SavedState& current);
    // Keeps the list a sync with conflicts left (see keep_conflict_copy).
    SaveResult keep_conflict_copy(const SavedState& copy) { return nabri::keep_conflict_copy(path_, copy, fs_); }

private:
    // What the file on disk was when this object last read or wrote it.
    struct Known {
        bool present = false;
        std::optional<FileSystem::FileStamp> stamp;  // none: check the content
        ContentHash hash = 0;
    };

    void back_up_once_a_day(const CivilDate& day);
    // Sets the file aside when another program changed it since; fails only
    // when it was changed and could not be set aside.
    SaveResult keep_outside_version(const OffsetDateTime& now);

    const std::filesystem::path path_;
    const std::string key_;
    FileSystem& fs_;
    InstanceLock lock_;
    std::atomic<ExistingFile> existing_{ExistingFile::Replace};
    // Saves may run on different worker threads, one after the other.
    std::mutex backup_mutex_;
    std::optional<CivilDate> backup_day_;  // the last day a copy was tried
    // Set by load() and each successful save, on the worker running them;
    // none before the load, and while an unreadable file waits to be set aside.
    std::optional<Known> known_;
    std::atomic<bool> outside_kept_{false};
};

// Reads the file at `path`. File: absent, unreadable, larger than
// kMaxSavedStateBytes, or not valid UTF-8. Format: any violation of the
// reading rules. Never a partial state. Every failure but absence carries a
// reason for the console, naming the path.
LoadOutcome load_saved_state_at(const std::filesystem::path& path, FileSystem& fs = real_file_system());
// Writes `snapshot` to `path`, creating the missing directories.
// Format: the snapshot has no text form (nothing on disk is touched).
// File: a directory cannot be created or the file cannot be written or replaced.
// The reason is the system's, without the path.
SaveResult save_saved_state_at(const std::filesystem::path& path, const SavedState& snapshot, ExistingFile existing,
                               FileSystem& fs = real_file_system());

// What a save wrote: its size and hash, for telling it from later versions.
struct WrittenText {
    std::uint64_t size = 0;
    ContentHash hash = 0;
};
SaveResult save_saved_state_at(const std::filesystem::path& path, const SavedState& snapshot, ExistingFile existing,
                               FileSystem& fs, WrittenText& written);

}  // namespace nabri
