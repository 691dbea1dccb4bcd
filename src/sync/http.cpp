/*
 * Looks up a header by name in a plain list, ignoring case.
 */
#include "sync/http.hpp"

#include <algorithm>
#include <cctype>

namespace nabri::sync {

namespace {
bool same_ascii_case_insensitive(std::string_view a, std::string_view b) noexcept {
    // Unequal lengths compare as different. The casts matter: tolower() is undefined for negative
    // char values.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}
}  // namespace

std::optional<std::string_view> header(const Headers& headers, std::string_view name) noexcept {
    for (const auto& [key, value] : headers) {
        // The view points into `headers`, so it must not outlive them.
        if (same_ascii_case_insensitive(key, name)) return std::string_view{value};
    }
    return std::nullopt;
}

}  // namespace nabri::sync
