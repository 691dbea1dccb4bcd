#pragma once

#include <array>
#include <compare>
#include <cstdint>

namespace nabri {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;
};

// A fresh random version-4 id from the operating system's entropy.
Uuid random_uuid_v4();

}  // namespace nabri
