#pragma once

#include "ui/controller.hpp"

namespace nabri {

// The real world: system clock, random ids, the saved-state file in the
// roaming application-data folder, the application directories and the user
// configuration, and standard error for start-up problems.
ShellServices real_services();

}  // namespace nabri
