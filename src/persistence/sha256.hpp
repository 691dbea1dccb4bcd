#pragma once

// SHA-256 (FIPS 180-4), for names derived from paths: nothing here is a
// secret, the hash only has to be the same everywhere.

#include <array>
#include <cstdint>
#include <string_view>

namespace nabri {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);

}  // namespace nabri
