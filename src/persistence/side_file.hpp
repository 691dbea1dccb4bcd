#pragma once

// Small files kept beside nabri.json (the sync settings and state, the window
// settings): found beside the file the list's path leads to, read whole and
// strictly, set aside when damaged, and written atomically as the list is.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/calendar.hpp"
#include "core/saved_state.hpp"
#include "persistence/atomic_file.hpp"
#include "platform/file_system.hpp"
#include "platform/text.hpp"

namespace nabri {

template <class T>
struct SideFileLoad {
    std::optional<T> value;  // none: missing, damaged or unreadable
    std::string problem;     // one console line when it was damaged or unreadable; empty otherwise
};

// The folder of the list file `saved_state_file` (of the file it leads to, when it is a link).
inline std::filesystem::path side_file_folder(FileSystem& fs, const std::filesystem::path& saved_state_file) {
    return fs.final_target(saved_state_file).parent_path();
}

// Reads the file at `path` with `read` (text to optional T). Missing: no
// value and no problem. Damaged (or larger than `max_bytes`): set aside as
// "<name>.unreadable-<UTC date-time>" named by `now`, and a problem line
// ending in `consequence`. Unreadable for another reason: left where it is
// (perhaps it is only for now), and a problem line.
template <class T, class Reader>
SideFileLoad<T> load_side_file(FileSystem& fs, const std::filesystem::path& path, UtcInstant now,
                               std::uint64_t max_bytes, Reader read, std::string_view consequence) {
    std::string bytes;
    if (const std::error_code error = fs.read_file(path, bytes, max_bytes)) {
        if (means_absent(error)) return {};
        if (error != std::errc::file_too_large) {
            return {std::nullopt, path_text(path) + ": " + error_text(error) + " (" + std::string{consequence} + ")"};
        }
    } else if (std::optional<T> value = read(bytes)) {
        return {std::move(value), {}};
    }
    std::string problem = path_text(path) + ": damaged";
    if (const std::error_code error = set_aside(fs, path, kUnreadableMark, app_now(now))) {
        problem += ", and could not be set aside: " + error_text(error);
    } else {
        problem += ", set aside";
    }
    return {std::nullopt, problem + " (" + std::string{consequence} + ")"};
}

// Writes `text` as the whole file at `path`, atomically.
SaveResult save_side_file(FileSystem& fs, const std::filesystem::path& path, const std::string& text);

}  // namespace nabri
