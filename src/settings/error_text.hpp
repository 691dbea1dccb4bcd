#pragma once

// Error texts of the settings layer: UTF-8 and one line each, since the
// shell prints them as single lines on standard error.

#include <filesystem>
#include <string>
#include <system_error>

#include "settings/settings_error.hpp"

namespace nabri::detail {

// "<path>: <system message>"
SettingsError path_error(const std::filesystem::path& path, const std::error_code& error);

}  // namespace nabri::detail
