#include "persistence/saved_state_file.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/uuid.hpp"
#include "core/version.hpp"
#include "persistence/atomic_file.hpp"
#include "persistence/format.hpp"
#include "persistence/sync_files.hpp"
#include "persistence/text_forms.hpp"
#include "platform/text.hpp"
#include "platform/user_folders.hpp"

namespace nabri {
namespace {

namespace fs = std::filesystem;

// One console line on a file that could not be loaded and is kept.
LoadError unloadable(LoadError::Kind kind, const fs::path& path, const std::string& why) {
    return {kind, path_text(path) + ": " + why + " (starting with an empty list; the file is set aside at the first save)"};
}

constexpr std::string_view kOutsideMark = ".outside-";

// The time in a set-aside name's tail: "20260101T080000Z", maybe followed by
// "-" and a number; in the program's time.
std::optional<OffsetDateTime> stamp_time(std::string_view tail) {
    constexpr std::size_t kStamp = 16;
    if (tail.size() < kStamp || tail[8] != 'T' || tail[15] != 'Z') return std::nullopt;
    const std::string_view rest = tail.substr(kStamp);
    if (!rest.empty() && (rest.size() < 2 || rest[0] != '-' ||
                          !std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; }))) {
        return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t digits) -> std::optional<unsigned> {
        unsigned value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (tail[i] < '0' || tail[i] > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(tail[i] - '0');
        }
        return value;
    };
    const auto y = number(0, 4), mo = number(4, 2), d = number(6, 2), h = number(9, 2), mi = number(11, 2),
               sec = number(13, 2);
    if (!y || !mo || !d || !h || !mi || !sec || *h > 23 || *mi > 59 || *sec > 59) return std::nullopt;
    const auto date = make_date(static_cast<std::int32_t>(*y), *mo, *d);
    if (!date) return std::nullopt;
    using namespace std::chrono;
    const sys_days day{year{date->year} / month{date->month} / std::chrono::day{date->day}};
    return app_now(UtcInstant{day + hours{*h} + minutes{*mi} + seconds{*sec}});
}

// The name of the file a save's temporary file was written for, when `name`
// is one: that name, ".tmp-" and eight lowercase hexadecimal digits.
std::optional<std::string> temporary_of(const std::string& name) {
    const std::size_t suffix = kTemporaryMark.size() + kTemporarySuffixDigits;
    if (name.size() <= suffix) return std::nullopt;
    const std::size_t mark = name.size() - suffix;
    if (name.compare(mark, kTemporaryMark.size(), kTemporaryMark) != 0) return std::nullopt;
    const bool hex = std::all_of(name.begin() + static_cast<std::ptrdiff_t>(mark + kTemporaryMark.size()), name.end(),
                                 [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (!hex) return std::nullopt;
    return name.substr(0, mark);
}

// The regular files directly in `dir` (no links: what they lead to is not
// ours); none when it cannot be read.
std::vector<fs::path> plain_files_in(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it{dir, error}, end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) files.push_back(it->path());
    }
    return files;
}

fs::path backup_folder(const fs::path& target) { return target.parent_path() / kBackupFolderName; }

constexpr std::string_view kBackupPrefix = "nabri-";
constexpr std::string_view kBackupSuffix = ".json";

std::string backup_name(const CivilDate& day) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.*s%04d-%02u-%02u%.*s", static_cast<int>(kBackupPrefix.size()),
                  kBackupPrefix.data(), static_cast<int>(day.year), static_cast<unsigned>(day.month),
                  static_cast<unsigned>(day.day), static_cast<int>(kBackupSuffix.size()), kBackupSuffix.data());
    return buffer;
}

// The day in a daily copy's name, "nabri-YYYY-MM-DD.json" exactly.
std::optional<CivilDate> backup_date(std::string_view name) {
    constexpr std::size_t kDate = 10;  // YYYY-MM-DD
    if (name.size() != kBackupPrefix.size() + kDate + kBackupSuffix.size() || !name.starts_with(kBackupPrefix) ||
        !name.ends_with(kBackupSuffix)) {
        return std::nullopt;
    }
    const std::string_view date = name.substr(kBackupPrefix.size(), kDate);
    unsigned parts[3] = {};
    std::size_t at = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t digits = i == 0 ? 4 : 2;
        for (std::size_t d = 0; d < digits; ++d, ++at) {
            if (date[at] < '0' || date[at] > '9') return std::nullopt;
            parts[i] = parts[i] * 10 + static_cast<unsigned>(date[at] - '0');
        }
        if (i < 2 && date[at++] != '-') return std::nullopt;
    }
    return make_date(static_cast<std::int32_t>(parts[0]), parts[1], parts[2]);
}

constexpr std::string_view kBeforeRestorePrefix = "nabri-before-restore-";

constexpr std::string_view kSyncConflictPrefix = "nabri-sync-conflict-";

// The time in a name "<prefix><UTC date-time>.json".
std::optional<OffsetDateTime> stamped_copy_time(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || !name.ends_with(kBackupSuffix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    name.remove_suffix(kBackupSuffix.size());
    return stamp_time(name);
}

// Whether `name` is one the backups folder keeps: a daily copy, one kept
// before a restore or one a sync with conflicts left.
bool is_backup_name(std::string_view name) {
    return backup_date(name) || stamped_copy_time(name, kBeforeRestorePrefix) ||
           stamped_copy_time(name, kSyncConflictPrefix);
}

// Keeps the file as it is now under the name `copy` as a second link to it:
// saves never write into the file but rename a new one over it, so the link
// goes on holding these very bytes, without reading or writing them again.
bool link_copy(FileSystem& fs, const fs::path& target, const fs::path& copy) {
    if (fs.link_new(target, copy)) return false;
    fs.sync_directory(copy.parent_path());
    return true;
}

// Copies the file's bytes to `copy`, for file systems without links.
bool write_copy(FileSystem& fs, const fs::path& target, const fs::path& copy) {
    std::string bytes;
    // Absent (nothing saved yet) or unreadable: nothing to copy.
    if (fs.read_file(target, bytes, kMaxSavedStateBytes)) return false;
    fs::path temporary;
    const Producer old_bytes = [&](const Sink& sink) { return sink(bytes); };
    // The copy is no more readable than the list it copies.
    return !write_temporary(fs, copy, target, old_bytes, temporary) && !put_in_place(fs, temporary, copy);
}

// Keeps the file as it is now as the day's copy, unless that one is there
// already, then deletes the daily copies beyond the newest kDailyBackupsKept.
// Every failure is left silent: the save goes on, and the next day tries again.
void write_daily_copy(FileSystem& fs, const fs::path& path, const CivilDate& day) {
    const fs::path target = fs.final_target(path);
    const std::string name = backup_name(day);
    if (!backup_date(name)) return;  // a year no copy's name can hold
    const fs::path copy = backup_folder(target) / name;
    std::error_code error;
    if (fs::exists(fs::symlink_status(copy, error))) return;  // the first copy of the day stays
    FileSystem::FileStamp there;
    if (fs.stamp(target, there)) return;  // absent (nothing saved yet): nothing to keep
    if (fs.create_directories(copy.parent_path())) return;
    if (!link_copy(fs, target, copy) && !write_copy(fs, target, copy)) return;
    std::size_t daily = 0;
    for (const Backup& backup : list_backups(path, fs)) {
        if (backup.kind == BackupKind::Daily && ++daily > kDailyBackupsKept) fs.remove(backup.path);
    }
}

// Keeps `state` in the backups folder as "<prefix><UTC date-time>.json" after
// its timestamp, or with "-2", "-3"… before ".json" when that name is taken:
// a copy never replaces another.
SaveResult keep_stamped_copy(FileSystem& fs, const fs::path& path, const SavedState& state, std::string_view prefix) {
    const fs::path target = fs.final_target(path);
    const fs::path folder = backup_folder(target);
    const std::string base = std::string{prefix} + utc_stamp(state.timestamp);
    fs::path temporary;
    const Producer text = [&](const Sink& sink) { return write_saved_state(state, sink); };
    if (SaveResult written = write_temporary(fs, folder / (base + std::string{kBackupSuffix}), target, text, temporary)) {
        return written;
    }
    std::error_code error;
    for (int n = 1; n <= 100; ++n) {
        const std::string name = (n == 1 ? base : base + "-" + std::to_string(n)) + std::string{kBackupSuffix};
        error = fs.rename_new(temporary, folder / name);
        if (error != std::errc::file_exists) break;
    }
    if (!error) {
        fs.sync_directory(folder);
        return std::nullopt;
    }
    fs.remove(temporary);
    return save_failure(error);
}

// Reads a file for the window: the state, or why not in words for people.
LoadResult read_for_window(FileSystem& fs, const fs::path& path) {
    std::string bytes;
    if (const std::error_code error = fs.read_file(path, bytes, kMaxSavedStateBytes)) {
        return LoadError{LoadError::File, error_text(error)};
    }
    if (!is_valid_utf8(bytes)) return LoadError{LoadError::Format, "内容无法识别"};
    auto state = read_saved_state(bytes);
    if (!state) return LoadError{LoadError::Format, "内容无法识别"};
    return std::move(*state);
}

}  // namespace

fs::path saved_state_path() {
    const auto roaming = platform::roaming_app_data();
    const auto local = platform::local_app_data();
    if (roaming && local) return *roaming / kOrganisation / kApplication / "data" / kSavedStateFileName;
    std::error_code error;
    if (const auto current = platform::current_directory(error)) return *current / kSavedStateFileName;
    return fs::path{kSavedStateFileName};
}


namespace {

// The load, with the hash of the bytes read when they were read.
LoadOutcome load_at(const fs::path& path, FileSystem& fs, ContentHash* hash) {
    std::string bytes;
    if (const auto error = fs.read_file(path, bytes, kMaxSavedStateBytes)) {
        if (means_absent(error)) return {LoadError::File, ExistingFile::Replace};
        const std::string why = error == std::errc::file_too_large ? "larger than 1 GiB, the most a list may take"
                                                                  : error_text(error);
        return {unloadable(LoadError::File, path, why), ExistingFile::Preserve};
    }
    if (hash != nullptr) *hash = content_hash(bytes);
    if (!is_valid_utf8(bytes)) return {unloadable(LoadError::File, path, "not UTF-8 text"), ExistingFile::Preserve};
    auto state = read_saved_state(bytes);
    if (!state) return {unloadable(LoadError::Format, path, "not a saved list"), ExistingFile::Preserve};
    return {std::move(*state), ExistingFile::Replace};
}

}  // namespace

LoadOutcome load_saved_state_at(const fs::path& path, FileSystem& fs) { return load_at(path, fs, nullptr); }

SaveResult save_saved_state_at(const fs::path& path, const SavedState& snapshot, ExistingFile existing,
                               FileSystem& fs) {
    WrittenText written;
    return save_saved_state_at(path, snapshot, existing, fs, written);
}

SaveResult save_saved_state_at(const fs::path& path, const SavedState& snapshot, ExistingFile existing,
                               FileSystem& fs, WrittenText& written) {
    // Through a link, the file it leads to is replaced, never the link itself.
    const fs::path target = fs.final_target(path);
    // A rename would replace it all the same on POSIX; Windows refuses. Either
    // way the person's choice stands, and the window says why saves fail.
    if (fs.is_read_only(target)) return SaveError{SaveError::File, std::string{kReadOnlyReason}};
    fs::path temporary;
    ContentHasher hash;
    written.size = 0;
    const Producer text = [&](const Sink& sink) {
        return write_saved_state(snapshot, [&](std::string_view piece) {
            hash.add(piece);
            written.size += piece.size();
            return sink(piece);
        });
    };
    if (SaveResult failed = write_temporary(fs, target, target, text, temporary)) return failed;
    written.hash = hash.value();

    // A directory in the file's place is not a saved-state file: it is left
    // alone and the replace below fails.
    if (existing == ExistingFile::Preserve && !fs.is_directory(target)) {
        if (const std::error_code error = set_aside(fs, target, kUnreadableMark, snapshot.timestamp)) {
            fs.remove(temporary);
            return save_failure(error);
        }
    }
    return put_in_place(fs, temporary, target);
}

SavedStateFile::SavedStateFile(fs::path path, FileSystem& fs)
    : path_(std::move(path)), key_(nabri::instance_key(path_)), fs_(fs), lock_(lock_file_for(path_)) {}

LoadResult SavedStateFile::load() {
    if (lock_.held()) remove_stale_temporaries(path_, fs_);
    // Taken before the read: a change in between then shows as a new stamp,
    // and the content decides.
    FileSystem::FileStamp stamp;
    const bool stamped = !fs_.stamp(fs_.final_target(path_), stamp);
    ContentHash hash = 0;
    LoadOutcome outcome = load_at(path_, fs_, &hash);
    existing_ = outcome.existing;
    known_.reset();
    if (outcome.existing == ExistingFile::Replace) {
        const bool present = std::holds_alternative<SavedState>(outcome.result);
        known_ = Known{present, present && stamped ? std::optional{stamp} : std::nullopt, hash};
    }
    return std::move(outcome.result);
}

SaveResult SavedStateFile::save(const SavedState& snapshot) {
    if (lock_.held()) back_up_once_a_day(snapshot.timestamp.date);
    // An unreadable file is set aside under a name of its own instead.
    if (existing_ == ExistingFile::Replace) {
        if (SaveResult failed = keep_outside_version(snapshot.timestamp)) return failed;
    }
    WrittenText written;
    SaveResult result = save_saved_state_at(path_, snapshot, existing_, fs_, written);
    if (!result) {
        // Once a save has replaced it, there is nothing left to keep aside.
        existing_ = ExistingFile::Replace;
        FileSystem::FileStamp stamp;
        const bool stamped = !fs_.stamp(fs_.final_target(path_), stamp);
        known_ = Known{true, stamped ? std::optional{stamp} : std::nullopt, written.hash};
    }
    return result;
}

SaveResult SavedStateFile::keep_outside_version(const OffsetDateTime& now) {
    if (!known_) return std::nullopt;
    const fs::path target = fs_.final_target(path_);
    FileSystem::FileStamp stamp;
    // Absent: nothing to keep. Not to be looked at: the save will say why.
    if (fs_.stamp(target, stamp)) return std::nullopt;
    if (known_->present) {
        if (known_->stamp == stamp) return std::nullopt;
        std::string bytes;
        if (!fs_.read_file(target, bytes, kMaxSavedStateBytes) && content_hash(bytes) == known_->hash) {
            known_->stamp = stamp;  // touched, not changed
            return std::nullopt;
        }
    }
    // Never overwritten unseen: when it cannot be set aside, the save fails.
    if (const std::error_code error = set_aside(fs_, target, kOutsideMark, now)) return save_failure(error);
    outside_kept_ = true;
    known_ = Known{};
    return std::nullopt;
}

LoadResult SavedStateFile::restore(const fs::path& copy, const SavedState& current) {
    LoadResult read = read_for_window(fs_, copy);
    if (!std::holds_alternative<SavedState>(read)) return read;
    if (SaveResult kept = keep_stamped_copy(fs_, path_, current, kBeforeRestorePrefix)) {
        return LoadError{LoadError::File, "当前列表无法先另存：" + kept->reason};
    }
    return read;
}

SaveResult keep_conflict_copy(const fs::path& saved_state_file, const SavedState& copy, FileSystem& fs) {
    if (SaveResult failed = keep_stamped_copy(fs, saved_state_file, copy, kSyncConflictPrefix)) return failed;
    std::size_t kept = 0;
    for (const Backup& backup : list_backups(saved_state_file, fs)) {
        if (backup.kind == BackupKind::SyncConflict && ++kept > kSyncConflictCopiesKept) fs.remove(backup.path);
    }
    return std::nullopt;
}

void SavedStateFile::back_up_once_a_day(const CivilDate& day) {
    const std::lock_guard guard{backup_mutex_};
    if (backup_day_ == day) return;
    backup_day_ = day;
    // An unreadable file is set aside under a name of its own instead.
    if (existing_ == ExistingFile::Preserve) return;
    write_daily_copy(fs_, path_, day);
}

std::vector<Backup> list_backups(const fs::path& saved_state_file, FileSystem& fs) {
    std::vector<Backup> copies;
    const fs::path target = fs.final_target(saved_state_file);
    for (const fs::path& file : plain_files_in(backup_folder(target))) {
        const std::string name = path_text(file.filename());
        if (const auto date = backup_date(name)) {
            copies.push_back({BackupKind::Daily, {*date, {}, static_cast<std::int32_t>(kAppOffset.count())}, file});
        } else if (const auto taken = stamped_copy_time(name, kBeforeRestorePrefix)) {
            copies.push_back({BackupKind::BeforeRestore, *taken, file});
        } else if (const auto taken_at = stamped_copy_time(name, kSyncConflictPrefix)) {
            copies.push_back({BackupKind::SyncConflict, *taken_at, file});
        }
    }
    const std::string outside_prefix = path_text(target.filename()) + std::string{kOutsideMark};
    const fs::path dir = target.parent_path().empty() ? fs::path{"."} : target.parent_path();
    for (const fs::path& file : plain_files_in(dir)) {
        const std::string name = path_text(file.filename());
        if (!name.starts_with(outside_prefix)) continue;
        if (const auto taken = stamp_time(std::string_view{name}.substr(outside_prefix.size()))) {
            copies.push_back({BackupKind::Outside, *taken, file});
        }
    }
    std::stable_sort(copies.begin(), copies.end(), newer);
    return copies;
}

std::vector<BackupSummary> summarize_backups(const fs::path& saved_state_file, FileSystem& fs) {
    std::vector<BackupSummary> summaries;
    for (Backup& copy : list_backups(saved_state_file, fs)) {
        std::optional<TaskCounts> counts;
        const LoadResult read = read_for_window(fs, copy.path);
        if (const auto* state = std::get_if<SavedState>(&read)) {
            const auto open = std::count_if(state->tasks.begin(), state->tasks.end(),
                                            [](const Task& task) { return !task.completed; });
            counts = TaskCounts{state->tasks.size(), static_cast<std::size_t>(open)};
        }
        summaries.push_back({std::move(copy), counts});
    }
    return summaries;
}

void remove_stale_temporaries(const fs::path& path, FileSystem& fs) {
    const fs::path target = fs.final_target(path);
    const std::string own_name = path_text(target.filename());
    const fs::path dir = target.parent_path().empty() ? fs::path{"."} : target.parent_path();
    for (const fs::path& file : plain_files_in(dir)) {
        const auto of = temporary_of(path_text(file.filename()));
        // The sync files beside the list are this instance's too.
        if (of == own_name || of == kSyncSettingsFileName || of == kSyncStateFileName) fs.remove(file);
    }
    for (const fs::path& file : plain_files_in(backup_folder(target))) {
        const auto copy = temporary_of(path_text(file.filename()));
        if (copy && is_backup_name(*copy)) fs.remove(file);
    }
}

}  // namespace nabri
