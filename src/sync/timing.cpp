/*
 * Proposals only bring the next sync forward, and stop at the hold a failure sets.
 */
#include "sync/timing.hpp"

#include <algorithm>

#include "sync/protocol.hpp"

namespace nabri::sync {

void SyncTiming::failed(Time now, std::optional<std::chrono::seconds> retry_after) {
    ++failures_;
    auto wait = backoff_delay(failures_);
    if (retry_after && *retry_after > wait) wait = *retry_after;
    held_until_ = now + wait;
    // Set directly, because propose() cannot move it later.
    next_ = held_until_;
}

void SyncTiming::propose(Time at) {
    at = std::max(at, held_until_);
    if (at < next_) next_ = at;
}

}  // namespace nabri::sync
