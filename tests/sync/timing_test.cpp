/*
 * Replays timed events into a SyncTiming and compares the moment it names for the next sync with a
 * table. The times are offsets from one fixed start, so nothing here reads a clock or sleeps. A
 * second test looks at the failure counter and at how a success resets it.
 */
#include "sync/timing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nabri::sync {
namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::seconds;

// SyncTiming is handed the time by its caller, so any fixed point will do; the checks subtract it
// again before they compare.
const SyncTiming::Time kStart = SyncTiming::Time{} + 1000h;

enum class Event { Changed, Activated, Started, Succeeded, Failed };

struct Step {
    Event event;
    Seconds at;  // since the start
    // Passed on by Failed steps alone; the switch below ignores it for the other events.
    std::optional<Seconds> retry_after{};
};

struct Case {
    std::string name;
    std::vector<Step> steps;
    Seconds next;  // since the start
};

TEST(SyncTiming, DecidesWhenTheNextSyncStarts) {
    // In the doubling row, failures at 0, 1, 3 and 7 s wait 1, 2, 4 and 8 s, so the next sync is
    // at 7 + 8 = 15 s. In the capped row the twelfth failure would wait 2048 s, which is cut to
    // 300 s.
    const std::vector<Case> cases{
        {"nothing happens: five minutes after the start", {}, 300s},
        {"a change waits three seconds", {{Event::Changed, 10s}}, 13s},
        {"changes meanwhile travel with the first", {{Event::Changed, 10s}, {Event::Changed, 12s}}, 13s},
        {"the window becomes active", {{Event::Activated, 42s}}, 42s},
        {"a sync began: five minutes from it", {{Event::Started, 100s}}, 400s},
        {"a change during a sync", {{Event::Started, 100s}, {Event::Changed, 101s}}, 104s},
        {"the first failure waits a second", {{Event::Started, 0s}, {Event::Failed, 5s}}, 6s},
        {"failures double the wait",
         {{Event::Failed, 0s}, {Event::Failed, 1s}, {Event::Failed, 3s}, {Event::Failed, 7s}},
         15s},
        {"the wait stops growing at five minutes",
         {{Event::Failed, 0s},
          {Event::Failed, 0s},
          {Event::Failed, 0s},
          {Event::Failed, 0s},
          {Event::Failed, 0s},
          {Event::Failed, 0s},
          {Event::Failed, 0s},
          {Event::Failed, 0s},
          {Event::Failed, 0s},
          {Event::Failed, 0s},
          {Event::Failed, 0s},
          {Event::Failed, 0s}},
         300s},
        {"Retry-After longer than the backoff is obeyed", {{Event::Failed, 20s, 600s}}, 620s},
        {"Retry-After shorter than the backoff: the backoff",
         {{Event::Failed, 0s}, {Event::Failed, 1s}, {Event::Failed, 3s}, {Event::Failed, 7s, 2s}},
         15s},
        {"no change brings a sync inside Retry-After", {{Event::Failed, 20s, 600s}, {Event::Changed, 30s}}, 620s},
        {"nor the window", {{Event::Failed, 20s, 600s}, {Event::Activated, 30s}}, 620s},
        {"a change after the wait is over",
         {{Event::Failed, 0s, 60s}, {Event::Started, 60s}, {Event::Changed, 70s}},
         73s},
        {"a success ends the backoff",
         {{Event::Failed, 0s}, {Event::Failed, 1s}, {Event::Started, 3s}, {Event::Succeeded, 4s}, {Event::Changed, 5s}},
         8s},
    };
    for (const Case& c : cases) {
        // A new object for each row, so that no backoff or Retry-After carries over from the row
        // before.
        SyncTiming timing{kStart};
        for (const Step& step : c.steps) {
            const auto at = kStart + step.at;
            switch (step.event) {
            case Event::Changed: timing.changed(at); break;
            case Event::Activated: timing.activated(at); break;
            case Event::Started: timing.started(at); break;
            case Event::Succeeded: timing.succeeded(); break;
            case Event::Failed: timing.failed(at, step.retry_after); break;
            }
        }
        EXPECT_EQ(timing.next() - kStart, c.next) << c.name;
    }
}

TEST(SyncTiming, CountsFailuresInARowUntilASuccess) {
    SyncTiming timing{kStart};
    timing.failed(kStart, std::nullopt);
    timing.failed(kStart + 1s, std::nullopt);
    EXPECT_EQ(timing.failures_in_a_row(), 2);
    timing.succeeded();
    EXPECT_EQ(timing.failures_in_a_row(), 0);
    // The success put the wait back to one second: 10 + 1 = 11. Had the count gone on from two,
    // the wait would be 4 s and the result 14.
    timing.failed(kStart + 10s, std::nullopt);
    EXPECT_EQ(timing.next() - kStart, 11s);
}

}  // namespace
}  // namespace nabri::sync
