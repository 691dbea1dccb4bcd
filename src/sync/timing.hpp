#pragma once

// When the next sync starts: at start, a few seconds after a change (the
// changes made meanwhile travel together), every five minutes, when the
// window becomes active; after a failure not before the backoff or the
// server's Retry-After, whatever asks sooner. The clock is handed in.
// A sync the person asks for (立即同步, 重试) starts at once and is not
// decided here.

#include <chrono>
#include <optional>

namespace nabri::sync {

class SyncTiming {
public:
    using Time = std::chrono::steady_clock::time_point;

    static constexpr std::chrono::milliseconds kAfterChange{3000};
    static constexpr std::chrono::milliseconds kEvery{std::chrono::minutes{5}};

    // The first sync is asked for by the start itself; the next one in five minutes.
    explicit SyncTiming(Time now) : next_(now + kEvery) {}

    void changed(Time now) { propose(now + kAfterChange); }
    void activated(Time now) { propose(now); }
    // A sync began (however asked for): the next periodic one counts from here.
    void started(Time now) { next_ = now + kEvery; }
    void succeeded() {
        failures_ = 0;
        held_until_ = {};
    }
    // No automatic sync before the wait is over: not for a change, the
    // window, or the five minutes.
    void failed(Time now, std::optional<std::chrono::seconds> retry_after);

    Time next() const { return next_; }
    int failures_in_a_row() const { return failures_; }

private:
    void propose(Time at);

    Time next_;
    Time held_until_{};
    int failures_ = 0;
};

}  // namespace nabri::sync
