#pragma once

#include <filesystem>

#include "platform/file_system.hpp"
#include "ui/controller.hpp"

namespace nabri {

// The real world: system clock, random ids, the saved-state file at
// `data_file`, the application directories and the user configuration, and
// standard error for start-up problems. `sole_instance`:
// this program holds the lock on the saved-state file (see SavedStateFile).
// Tests may hand in a file system that fails on purpose; it must outlive the
// services.
ShellServices real_services(std::filesystem::path data_file, bool sole_instance,
                            FileSystem& fs = real_file_system());

}  // namespace nabri
