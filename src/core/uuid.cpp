#include "core/uuid.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include <algorithm>

// The generator must draw from the system's own source, never a seeded engine.
#if defined(_WIN32) && !defined(BOOST_UUID_RANDOM_PROVIDER_BCRYPT)
#error "random ids on Windows are expected to come from BCryptGenRandom"
#endif

namespace nabri {

Uuid random_uuid_v4() {
    // One generator per thread: it is not thread-safe, and opening the source
    // once is plenty for a handful of ids a minute.
    static thread_local boost::uuids::random_generator generate;
    const boost::uuids::uuid drawn = generate();  // version 4, RFC 4122 variant
    Uuid id;
    std::copy(drawn.begin(), drawn.end(), id.bytes.begin());
    return id;
}

}  // namespace nabri
