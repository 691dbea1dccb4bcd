#pragma once

// What the instance lock needs from the system: a file made and held by this
// process alone, and who this process is, on which computer. The lock file
// is the one Qt's QLockFile makes, so every call here does what QLockFile
// does on that system: an older build of the program and this one must
// understand each other's locks.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace nabri::platform {

// A lock file this process made and holds open: a descriptor on POSIX, a
// HANDLE on Windows.
struct HeldFile {
    std::intptr_t value = -1;
};

// Creates `path`, which must not exist yet, writes `content` and flushes it,
// and keeps it open. file_exists when it is there already (on Windows also
// while another process holds it). While held, remove_unheld_file() by anyone
// fails: on POSIX the file carries an flock, on Windows no one else may open
// it but to read. On failure nothing is left behind.
std::error_code create_held_file(const std::filesystem::path& path, std::string_view content, HeldFile& out);

// Closes a file made by create_held_file and removes it.
void release_held_file(const std::filesystem::path& path, HeldFile& file);

// Removes the file unless a process holds it; false when it stays (or was
// not there).
bool remove_unheld_file(const std::filesystem::path& path);

// This process's id.
std::int64_t current_process_id();

// The name this process's program goes by in a lock file: the executable's
// file name, on Windows without its extension. Empty when it cannot be told.
std::string program_name();

// Whether process `pid` is running `program` (a name as program_name()
// gives it). False when no such process runs, or it runs another program.
// True when the system cannot tell which program it runs.
bool runs_program(std::int64_t pid, std::string_view program);

// This computer's name (UTF-8): the node name on POSIX, COMPUTERNAME on Windows.
std::string host_name();

// What tells this computer from others of the same name (the D-Bus machine
// id, Windows' MachineGuid) and this boot from the last (Linux's boot id).
// Empty where the system has none.
std::string machine_id();
std::string boot_id();

}  // namespace nabri::platform
