#pragma once

// The environment the startup transition needs, built from the real
// directories and configuration: the shell runs it on a worker with the load
// and carries the result into the core inside the Loaded message.

#include <ostream>

#include "core/app.hpp"
#include "settings/app_settings.hpp"

namespace nabri {

// Prepares the directories, then reads the user configuration. Returns the
// image directory (empty when the directories could not be prepared) and one
// problem text per failure; the configuration values themselves are dropped.
StartupEnvironment prepare_startup_environment(std::ostream& out, const FolderLookups& lookups);

// The same with the real lookups, writing to standard output.
StartupEnvironment prepare_startup_environment();

}  // namespace nabri
