#pragma once

// Finding, loading and saving the saved-state file. Both operations block and
// return their outcome as a value; the caller runs them off the GUI thread, one
// at a time, and does any waiting between saves itself.
//
// Typical use by the shell:
//
//     LoadOutcome loaded = load_saved_state();          // once, at start
//     ExistingFile existing = loaded.existing;           // keep this
//     ... deliver loaded.result as the Loaded message ...
//     SaveResult saved = save_saved_state(snapshot, existing);
//     if (!saved) existing = ExistingFile::Replace;      // after each save
//
// The save never leaves a torn file: it writes a temporary file beside the
// target, flushes it to the disk and renames it over the target; on failure
// the old file is untouched and the temporary file is removed.

#include <cstdint>
#include <filesystem>

#include "core/saved_state.hpp"
#include "persistence/file_system.hpp"

namespace nabri {

inline constexpr const char* kSavedStateFileName = "nabri.json";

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

// Reads the file at saved_state_path(). File: absent, unreadable, or not valid
// UTF-8. Format: any violation of the reading rules. Never a partial state.
LoadOutcome load_saved_state();

// Writes `snapshot` to saved_state_path(), creating the missing directories.
// Format: the snapshot has no text form (nothing on disk is touched).
// File: a directory cannot be created or the file cannot be written or replaced.
SaveResult save_saved_state(const SavedState& snapshot, ExistingFile existing);

// The same operations on an explicit path and file system (tests and tools).
LoadOutcome load_saved_state_at(const std::filesystem::path& path, FileSystem& fs = real_file_system());
SaveResult save_saved_state_at(const std::filesystem::path& path, const SavedState& snapshot, ExistingFile existing,
                               FileSystem& fs = real_file_system());

}  // namespace nabri
