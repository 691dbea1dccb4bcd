#include "persistence/saved_state_file.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/uuid.hpp"
#include "core/version.hpp"
#include "persistence/format.hpp"
#include "persistence/text_forms.hpp"
#include "platform/text.hpp"
#include "platform/user_folders.hpp"

namespace nabri {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporarySuffixDigits = 8;

bool means_absent(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// One console line on a file that could not be loaded and is kept.
LoadError unloadable(LoadError::Kind kind, const fs::path& path, const std::string& why) {
    return {kind, path_text(path) + ": " + why + " (starting with an empty list; the file is set aside at the first save)"};
}

SaveError save_failure(const std::error_code& error) { return {SaveError::File, error_text(error)}; }

// "nabri.json" + suffix, beside `path`.
fs::path sibling(const fs::path& path, const std::string& suffix) {
    fs::path name = path.filename();
    name += suffix;
    return path.parent_path() / name;
}

std::string random_suffix() {
    const Uuid id = random_uuid_v4();
    return to_string(id).substr(0, kTemporarySuffixDigits);
}

// The moment a snapshot was taken, in UTC, as 20260101T080000Z: sortable, and
// valid in Windows file names (no colons). The snapshot carries the clock the
// program was handed, so nothing here reads the wall clock.
std::string utc_stamp(const OffsetDateTime& taken) {
    using namespace std::chrono;
    const sys_days local_day{year{taken.date.year} / month{taken.date.month} / day{taken.date.day}};
    const auto utc = local_day + hours{taken.time.hour} + minutes{taken.time.minute} + seconds{taken.time.second} -
                     seconds{taken.offset_seconds};
    const auto day = floor<days>(utc);
    const year_month_day date{day};
    const hh_mm_ss clock{utc - day};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return buffer;
}

// Creates the directory if needed and writes the state's text to a new
// temporary file beside `path`, flushed to the disk. The text is checked whole
// before its first piece arrives, so a state without text form (Format)
// touches nothing. On failure no temporary file is left behind.
SaveResult write_temporary(FileSystem& fs, const fs::path& path, const SavedState& state, fs::path& temporary) {
    std::error_code error;
    FileSystem::Handle file;
    bool created = false;
    // Streamed in pieces: no second copy of a large text in memory.
    write_saved_state(state, [&](std::string_view piece) {
        if (!created) {
            const fs::path dir = path.parent_path();
            if (!dir.empty()) error = fs.create_directories(dir);
            for (int attempt = 0; !error && attempt < 4; ++attempt) {
                temporary = sibling(path, std::string{kTemporaryMark} + random_suffix());
                error = fs.create_new(temporary, file);
                if (error != std::errc::file_exists) break;
            }
            if (error) return false;
            created = true;
            // Before any byte: the text is never more readable than the file it replaces.
            error = fs.adopt_permissions(file, path);
            if (error) return false;
        }
        error = fs.write(file, piece);
        return !error;
    });
    if (!created) {
        if (error) return save_failure(error);
        return SaveError{SaveError::Format, "列表中有无法写成文本的值"};
    }
    if (!error) error = fs.flush(file);
    const std::error_code closed = fs.close(file);
    if (!error) error = closed;
    if (!error) return std::nullopt;
    fs.remove(temporary);
    return save_failure(error);
}

// Moves an unreadable file aside under a name that no save reuses.
std::error_code preserve_unreadable(FileSystem& fs, const fs::path& path, const OffsetDateTime& now) {
    const std::string base = ".unreadable-" + utc_stamp(now);
    for (int n = 1; n <= 100; ++n) {
        const std::string suffix = n == 1 ? base : base + "-" + std::to_string(n);
        const std::error_code error = fs.rename_new(path, sibling(path, suffix));
        if (error == std::errc::file_exists) continue;
        if (error == std::errc::no_such_file_or_directory) return {};  // gone meanwhile: nothing to keep
        return error;
    }
    return std::make_error_code(std::errc::file_exists);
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


LoadOutcome load_saved_state_at(const fs::path& path, FileSystem& fs) {
    std::string bytes;
    if (const auto error = fs.read_file(path, bytes, kMaxSavedStateBytes)) {
        if (means_absent(error)) return {LoadError::File, ExistingFile::Replace};
        const std::string why = error == std::errc::file_too_large ? "larger than 1 GiB, the most a list may take"
                                                                  : error_text(error);
        return {unloadable(LoadError::File, path, why), ExistingFile::Preserve};
    }
    if (!is_valid_utf8(bytes)) return {unloadable(LoadError::File, path, "not UTF-8 text"), ExistingFile::Preserve};
    auto state = read_saved_state(bytes);
    if (!state) return {unloadable(LoadError::Format, path, "not a saved list"), ExistingFile::Preserve};
    return {std::move(*state), ExistingFile::Replace};
}

SaveResult save_saved_state_at(const fs::path& path, const SavedState& snapshot, ExistingFile existing,
                               FileSystem& fs) {
    // Through a link, the file it leads to is replaced, never the link itself.
    const fs::path target = fs.final_target(path);
    // A rename would replace it all the same on POSIX; Windows refuses. Either
    // way the person's choice stands, and the window says why saves fail.
    if (fs.is_read_only(target)) return SaveError{SaveError::File, std::string{kReadOnlyReason}};
    fs::path temporary;
    if (SaveResult written = write_temporary(fs, target, snapshot, temporary)) return written;

    // A directory in the file's place is not a saved-state file: it is left
    // alone and the replace below fails.
    if (existing == ExistingFile::Preserve && !fs.is_directory(target)) {
        if (const std::error_code error = preserve_unreadable(fs, target, snapshot.timestamp)) {
            fs.remove(temporary);
            return save_failure(error);
        }
    }
    if (const std::error_code error = fs.replace(temporary, target)) {
        fs.remove(temporary);
        return save_failure(error);
    }
    // Best effort: the new file is already in place, and a failure reported
    // here would make the caller treat that good file as unreadable next time.
    fs.sync_directory(target.parent_path());
    return std::nullopt;
}

SavedStateFile::SavedStateFile(fs::path path, FileSystem& fs)
    : path_(std::move(path)), key_(nabri::instance_key(path_)), fs_(fs), lock_(lock_file_for(path_)) {}

LoadResult SavedStateFile::load() {
    if (lock_.held()) remove_stale_temporaries(path_, fs_);
    LoadOutcome outcome = load_saved_state_at(path_, fs_);
    existing_ = outcome.existing;
    return std::move(outcome.result);
}

SaveResult SavedStateFile::save(const SavedState& snapshot) {
    SaveResult result = save_saved_state_at(path_, snapshot, existing_, fs_);
    // Once a save has replaced it, there is nothing left to keep aside.
    if (!result) existing_ = ExistingFile::Replace;
    return result;
}

void remove_stale_temporaries(const fs::path& path, FileSystem& fs) {
    const fs::path target = fs.final_target(path);
    const std::string prefix = path_text(target.filename()) + std::string{kTemporaryMark};
    const auto is_temporary = [&](const std::string& name) {
        if (name.size() != prefix.size() + kTemporarySuffixDigits || name.compare(0, prefix.size(), prefix) != 0) {
            return false;
        }
        return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        });
    };
    const fs::path dir = target.parent_path().empty() ? fs::path{"."} : target.parent_path();
    std::vector<fs::path> stale;
    std::error_code error;
    for (fs::directory_iterator it{dir, error}, end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored) && !it->is_symlink(ignored) && is_temporary(path_text(it->path().filename()))) {
            stale.push_back(it->path());
        }
    }
    for (const auto& file : stale) fs.remove(file);
}

}  // namespace nabri
