#pragma once

// A hash of a file's bytes, for telling whether the file on disk is still the
// one this program last read or wrote. Nothing here guards against an
// adversary, so a fast non-cryptographic hash does: xxHash's XXH3, 64 bits.

#include <cstdint>
#include <memory>
#include <string_view>

namespace nabri {

using ContentHash = std::uint64_t;

// The hash of bytes that arrive in pieces, as a file is written.
class ContentHasher {
public:
    ContentHasher();
    ~ContentHasher();
    void add(std::string_view bytes);
    // The hash of everything added so far.
    ContentHash value() const;

private:
    struct State;
    std::unique_ptr<State> state_;  // XXH3's state, kept out of this header
};

ContentHash content_hash(std::string_view bytes);

}  // namespace nabri
