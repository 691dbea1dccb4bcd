#include "persistence/saved_state_file.hpp"

#include <chrono>
#include <cstdio>
#include <string>

#include "core/uuid.hpp"
#include "persistence/format.hpp"
#include "persistence/text_forms.hpp"
#include "platform/user_folders.hpp"

namespace nabri {
namespace {

namespace fs = std::filesystem;

bool means_absent(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// "nabri.json" + suffix, beside `path`.
fs::path sibling(const fs::path& path, const std::string& suffix) {
    fs::path name = path.filename();
    name += suffix;
    return path.parent_path() / name;
}

std::string random_suffix() {
    const Uuid id = random_uuid_v4();
    return to_string(id).substr(0, 8);
}

// 20260101T080000Z: sortable, and valid in Windows file names (no colons).
std::string utc_stamp() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss clock{now - day};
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
                temporary = sibling(path, ".tmp-" + random_suffix());
                error = fs.create_new(temporary, file);
                if (error != std::errc::file_exists) break;
            }
            if (error) return false;
            created = true;
        }
        error = fs.write(file, piece);
        return !error;
    });
    if (!created) return error ? SaveError::File : SaveError::Format;
    if (!error) error = fs.flush(file);
    const std::error_code closed = fs.close(file);
    if (!error) error = closed;
    if (!error) return std::nullopt;
    fs.remove(temporary);
    return SaveError::File;
}

// Moves an unreadable file aside under a name that no save reuses.
std::error_code preserve_unreadable(FileSystem& fs, const fs::path& path) {
    const std::string base = ".unreadable-" + utc_stamp();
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
    if (roaming && local) return *roaming / "morrowfen" / "Nabri" / "data" / kSavedStateFileName;
    std::error_code error;
    if (const auto current = platform::current_directory(error)) return *current / kSavedStateFileName;
    return fs::path{kSavedStateFileName};
}

LoadOutcome load_saved_state() { return load_saved_state_at(saved_state_path()); }

SaveResult save_saved_state(const SavedState& snapshot, ExistingFile existing) {
    return save_saved_state_at(saved_state_path(), snapshot, existing);
}

LoadOutcome load_saved_state_at(const fs::path& path, FileSystem& fs) {
    std::string bytes;
    if (const auto error = fs.read_file(path, bytes)) {
        return {LoadError::File, means_absent(error) ? ExistingFile::Replace : ExistingFile::Preserve};
    }
    if (!is_valid_utf8(bytes)) return {LoadError::File, ExistingFile::Preserve};
    auto state = read_saved_state(bytes);
    if (!state) return {LoadError::Format, ExistingFile::Preserve};
    return {std::move(*state), ExistingFile::Replace};
}

SaveResult save_saved_state_at(const fs::path& path, const SavedState& snapshot, ExistingFile existing,
                               FileSystem& fs) {
    fs::path temporary;
    if (const SaveResult written = write_temporary(fs, path, snapshot, temporary)) return written;

    // A directory in the file's place is not a saved-state file: it is left
    // alone and the replace below fails.
    if (existing == ExistingFile::Preserve && !fs.is_directory(path) && preserve_unreadable(fs, path)) {
        fs.remove(temporary);
        return SaveError::File;
    }
    if (fs.replace(temporary, path)) {
        fs.remove(temporary);
        return SaveError::File;
    }
    // Best effort: the new file is already in place, and a failure reported
    // here would make the caller treat that good file as unreadable next time.
    fs.sync_directory(path.parent_path());
    return std::nullopt;
}

}  // namespace nabri
