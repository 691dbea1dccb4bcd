#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nabri {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;
};

// Lower-case 8-4-4-4-12 text (36 characters).
std::string to_string(const Uuid& id);

// Accepts the 36-character form in either case, 32 bare hex digits, the
// 36-character form in braces, and "urn:uuid:" followed by the 36-character form.
std::optional<Uuid> parse_uuid(std::string_view text) noexcept;

// A fresh random version-4 id from the operating system's entropy.
Uuid random_uuid_v4();

}  // namespace nabri
