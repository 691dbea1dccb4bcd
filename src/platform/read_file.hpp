#pragma once

// Reading a whole file, the one way every layer does it: the saved state and
// the user configuration alike.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

namespace nabri::platform {

// The whole content of the file at `path` into `out`.
// no_such_file_or_directory when the file is absent; file_too_large, before
// anything is allocated, when it holds more than `max_bytes`.
std::error_code read_whole_file(const std::filesystem::path& path, std::string& out,
                                std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

#ifdef _WIN32
// A Windows error code (GetLastError) as an error_code; "not found" and
// "already exists" become their portable conditions.
std::error_code windows_error(unsigned long code);
#endif

}  // namespace nabri::platform
