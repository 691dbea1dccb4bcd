#pragma once

// SHA-256 (FIPS 180-4), for names derived from paths and for telling whether
// a file is still the one last written: nothing here is a secret, the hash
// only has to be the same everywhere.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nabri {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The hash of bytes that arrive in pieces, as a file is written.
class Sha256 {
public:
    void add(std::string_view bytes);
    // The digest of everything added; the object is spent afterwards.
    Sha256Digest finish();

private:
    std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<std::uint8_t, 64> block_{};
    std::size_t filled_ = 0;  // bytes waiting in block_
    std::uint64_t length_ = 0;
};

Sha256Digest sha256(std::string_view bytes);

}  // namespace nabri
