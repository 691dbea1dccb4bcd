#pragma once

// The copies of the list kept beside it, as the theme dialog lists them and
// a restore brings one back.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/calendar.hpp"

namespace nabri {

enum class BackupKind : std::uint8_t {
    Daily,          // the first save of a day copied the file as it was
    BeforeRestore,  // the list just before a restore replaced it ("恢复前")
    Outside,        // the file as another program left it, set aside before a save
    SyncConflict,   // the list after a sync, holding the versions that lost a field both sides changed
};

struct Backup {
    BackupKind kind = BackupKind::Daily;
    // In the program's time; a daily copy knows only its day (at 00:00).
    OffsetDateTime taken;
    std::filesystem::path path;

    friend bool operator==(const Backup&, const Backup&) = default;
};

struct TaskCounts {
    std::size_t tasks = 0;
    std::size_t open = 0;  // not completed
    friend bool operator==(const TaskCounts&, const TaskCounts&) = default;
};

// A copy and what reading it found; no counts when it cannot be read, and
// then it cannot be restored either.
struct BackupSummary {
    Backup copy;
    std::optional<TaskCounts> counts;
    friend bool operator==(const BackupSummary&, const BackupSummary&) = default;
};

// Newest first: the order the dialog shows them in.
inline bool newer(const Backup& a, const Backup& b) {
    if (a.taken.date != b.taken.date) return a.taken.date > b.taken.date;
    return a.taken.time > b.taken.time;
}

}  // namespace nabri
