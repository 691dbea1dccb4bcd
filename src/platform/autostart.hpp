#pragma once

// Starting Nabri when the person logs on, the way each system keeps it:
//
// - Windows: the value "Nabri" under the current user's
//   Software\Microsoft\Windows\CurrentVersion\Run key, the quoted path of the program and " --minimized".
//   Task Manager can switch such an entry off without removing it (its value
//   under Explorer\StartupApproved\Run then has an odd first byte): it then
//   reads as off, and switching it on clears that.
// - Elsewhere: the XDG autostart entry com.morrowfen.Nabri.desktop in
//   $XDG_CONFIG_HOME/autostart (~/.config/autostart when unset), starting the
//   program with --minimized; off is no file. An entry the person marked
//   Hidden=true (or X-GNOME-Autostart-enabled=false) reads as off.

#include <filesystem>
#include <string>
#include <system_error>

namespace nabri::platform {

// The argument that starts the program in the tray.
inline constexpr const char* kMinimizedArgument = "--minimized";

// Whether the system starts the program at log-on.
bool starts_with_computer();

// Has the system start `program` (an absolute path) at log-on, or no longer.
std::error_code set_start_with_computer(bool on, const std::filesystem::path& program);

#ifndef _WIN32
// Where the autostart entry lives; empty when neither XDG_CONFIG_HOME nor
// HOME gives an absolute folder.
std::filesystem::path autostart_entry_path();

// The desktop entry that starts `program` with --minimized.
std::string autostart_entry(const std::filesystem::path& program);
#endif

}  // namespace nabri::platform
