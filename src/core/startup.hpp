#pragma once

#include "core/app.hpp"

namespace nabri {

// The one transition from Loading to Ready, run when the load result arrives.
// Takes in the prepared environment, re-opens due tasks when the last save
// was on an earlier day and builds the ready state. Starts no save.
Effects start_up(Application& app, LoadResult result, StartupEnvironment environment, const Services& services);

}  // namespace nabri
