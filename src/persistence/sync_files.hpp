#pragma once

// The two files sync keeps beside nabri.json, written atomically as it is:
//
// - sync.json: the settings (server address, user name, the chosen list,
//   certificates trusted per server). Never the password.
// - sync-state.json: where each task stands with the server (href, UID,
//   ETag or Last-Modified, the agreed resource text and place) and the sync
//   token.
//
// A missing file means never set up, or never synced. A damaged one (not
// JSON, or not in the form below) is set aside as
// "<name>.unreadable-<UTC date-time>", with one console line, and reads as
// missing: sync then starts over with a first sync, which merges and deletes
// nothing. The readers are strict and bounded; nothing in a file can crash
// them or make them allocate much beyond its size. nabri.json is untouched.
//
// Order of saves (see SyncRunner): nabri.json first, then
// sync-state.json, never the other way round.
//
// Beside them, in the same way, reminders.json: which reminders fired or were
// put off on this computer (ReminderRecords). It never syncs. A damaged one
// reads as empty, so today's reminders whose time has passed fire once more.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/calendar.hpp"
#include "core/reminders.hpp"
#include "core/saved_state.hpp"
#include "persistence/side_file.hpp"
#include "platform/file_system.hpp"
#include "sync/status.hpp"

namespace nabri {

inline constexpr const char* kSyncSettingsFileName = "sync.json";
inline constexpr const char* kSyncStateFileName = "sync-state.json";
inline constexpr const char* kReminderFileName = "reminders.json";

// A larger state file is refused unread: 10,000 tasks take some 20 MB.
inline constexpr std::uint64_t kMaxSyncFileBytes = std::uint64_t{1} << 30;

// The text forms. The readers give nothing for any text that is not exactly
// what the writers make (members in any order; unknown members ignored).
std::string write_sync_settings(const sync::SyncSettings& settings);
std::optional<sync::SyncSettings> read_sync_settings(std::string_view text);
std::string write_sync_state(const sync::SyncState& state);
std::optional<sync::SyncState> read_sync_state(std::string_view text);

std::string write_reminder_records(const ReminderRecords& records);
std::optional<ReminderRecords> read_reminder_records(std::string_view text);

template <class T>
using SyncFileLoad = SideFileLoad<T>;

// The files beside the list file `saved_state_file` (beside the file it
// leads to, when it is a link). Loads and saves block; run them off the
// window's thread, one at a time, by the one instance holding the list's lock.
class SyncFiles {
public:
    explicit SyncFiles(std::filesystem::path saved_state_file, FileSystem& fs = real_file_system());

    std::filesystem::path settings_path() const;
    std::filesystem::path state_path() const;

    // `now` names a damaged file set aside.
    SyncFileLoad<sync::SyncSettings> load_settings(UtcInstant now);
    SyncFileLoad<sync::SyncState> load_state(UtcInstant now);

    SaveResult save_settings(const sync::SyncSettings& settings);
    SaveResult save_state(const sync::SyncState& state);
    // After 断开, or when another list is chosen: the next sync is a first one.
    SaveResult remove_state();

private:
    std::filesystem::path folder() const;

    std::filesystem::path saved_state_file_;
    FileSystem& fs_;
};

// reminders.json beside the list file, as SyncFiles keeps its two. Saved
// before a reminder is shown: small, so written on the window's thread.
class ReminderFile {
public:
    explicit ReminderFile(std::filesystem::path saved_state_file, FileSystem& fs = real_file_system());

    std::filesystem::path path() const;
    SyncFileLoad<ReminderRecords> load(UtcInstant now);
    SaveResult save(const ReminderRecords& records);

private:
    std::filesystem::path saved_state_file_;
    FileSystem& fs_;
};

}  // namespace nabri
