#pragma once

// Reading a whole file, the one way every layer does it: the saved state and
// the user configuration alike.

#include <filesystem>
#include <string>
#include <system_error>

namespace nabri::platform {

// The whole content of the file at `path` into `out`.
// no_such_file_or_directory when the file is absent.
std::error_code read_whole_file(const std::filesystem::path& path, std::string& out);

#ifdef _WIN32
// A Windows error code (GetLastError) as an error_code; "not found" and
// "already exists" become their portable conditions.
std::error_code windows_error(unsigned long code);
#endif

}  // namespace nabri::platform
