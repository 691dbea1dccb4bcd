#include "settings/error_text.hpp"

namespace nabri::detail {

std::string path_text(const std::filesystem::path& path) {
    try {
        const std::u8string text = path.u8string();
        return {text.begin(), text.end()};
    } catch (...) {
        return "?";  // not representable (a lone surrogate); the system message still says why
    }
}

std::string system_text(const std::error_code& error) {
    std::string text = error.message();
    // Windows messages end with a line break.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

SettingsError path_error(const std::filesystem::path& path, const std::error_code& error) {
    return SettingsError{path_text(path) + ": " + system_text(error)};
}

}  // namespace nabri::detail
