#pragma once

// The steps every file beside the list is written with: a temporary file
// flushed to the disk, then renamed over the old one, so a kill leaves the
// old file or the new one, never a torn one; and setting a file aside under
// a name no save reuses.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/calendar.hpp"
#include "core/saved_state.hpp"
#include "platform/file_system.hpp"

namespace nabri {

// A save in progress is "<name>.tmp-" and eight lowercase hexadecimal digits.
inline constexpr std::string_view kTemporaryMark = ".tmp-";
inline constexpr std::size_t kTemporarySuffixDigits = 8;
// A file that could not be read, kept as "<name>.unreadable-<UTC date-time>".
inline constexpr std::string_view kUnreadableMark = ".unreadable-";

// Whether a failed read means the file is not there.
bool means_absent(const std::error_code& error);

SaveError save_failure(const std::error_code& error);

// "<name of path>" + suffix, beside `path`.
std::filesystem::path sibling(const std::filesystem::path& path, const std::string& suffix);

// The moment in UTC as 20260101T080000Z: sortable, and valid in Windows file
// names (no colons). The caller hands the time in; nothing here reads the clock.
std::string utc_stamp(const OffsetDateTime& taken);

// Hands a file's text to the sink piece by piece; false when there is none.
using Sink = std::function<bool(std::string_view)>;
using Producer = std::function<bool(const Sink&)>;

// Creates the directory if needed and writes the produced text to a new
// temporary file beside `path`, with the permissions of `model`, flushed to
// the disk. The text is checked whole before its first piece arrives, so a
// state without text form (Format) touches nothing. On failure no temporary
// file is left behind.
SaveResult write_temporary(FileSystem& fs, const std::filesystem::path& path, const std::filesystem::path& model,
                           const Producer& produce, std::filesystem::path& temporary);

// Renames the written temporary file over `target` and makes the rename
// durable; on failure the temporary file is removed and `target` is as it was.
SaveResult put_in_place(FileSystem& fs, const std::filesystem::path& temporary, const std::filesystem::path& target);

// Moves the file aside, beside itself, as its name + `mark` + the UTC time
// (and a number when that name is taken): a name that no save reuses. A file
// gone meanwhile is no failure.
std::error_code set_aside(FileSystem& fs, const std::filesystem::path& path, std::string_view mark,
                          const OffsetDateTime& now);

}  // namespace nabri
