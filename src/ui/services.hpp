#pragma once

#include <memory>

#include "persistence/saved_state_file.hpp"
#include "ui/controller.hpp"

namespace nabri {

// The real world: system clock, random ids, the saved-state file (loaded and
// saved through `file`, whose lock the entry point has claimed), the
// application directories and the user configuration, and standard error for
// start-up problems; the window settings beside the list, and starting
// this very program with the computer.
ShellServices real_services(std::shared_ptr<SavedStateFile> file);

}  // namespace nabri
