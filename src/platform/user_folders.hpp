#pragma once

// Per-user folders and the process's working directory, the one place that
// knows how each platform names them. Shared by the saved-state file and the
// application directories.

#include <filesystem>
#include <optional>
#include <system_error>

namespace nabri::platform {

// The roaming application-data folder: FOLDERID_RoamingAppData on Windows;
// $XDG_DATA_HOME when set and absolute, else $HOME/.local/share elsewhere.
std::optional<std::filesystem::path> roaming_app_data();

// The local application-data folder: FOLDERID_LocalAppData on Windows; the
// same rule as the roaming folder elsewhere.
std::optional<std::filesystem::path> local_app_data();

// The process's current directory (GetCurrentDirectoryW on Windows).
std::optional<std::filesystem::path> current_directory(std::error_code& error);

}  // namespace nabri::platform
