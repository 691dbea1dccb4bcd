#include "settings/error_text.hpp"

#include "platform/text.hpp"

namespace nabri::detail {

SettingsError path_error(const std::filesystem::path& path, const std::error_code& error) {
    return SettingsError{path_text(path) + ": " + error_text(error)};
}

}  // namespace nabri::detail
