#include "persistence/content_hash.hpp"

// Header-only, inlined: no library to link on any platform, and XXH3 at its fastest.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace nabri {

struct ContentHasher::State {
    XXH3_state_t xxh;
};

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) { XXH3_64bits_reset(&state_->xxh); }

ContentHasher::~ContentHasher() = default;

void ContentHasher::add(std::string_view bytes) { XXH3_64bits_update(&state_->xxh, bytes.data(), bytes.size()); }

ContentHash ContentHasher::value() const { return XXH3_64bits_digest(&state_->xxh); }

ContentHash content_hash(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

}  // namespace nabri
