#include <gtest/gtest.h>

#include "core/schedule.hpp"
#include "persistence/format.hpp"
#include "sample_states.hpp"

namespace nabri {
namespace {

// A file holding a task of every kind, and one whose fields no kind writes,
// reads back as the same state and the same kinds.
TEST(ScheduleFile, EveryKindRoundTrips) {
    const Schedule kinds[] = {
        {.kind = ScheduleKind::Daily},
        {.kind = ScheduleKind::Weekdays},
        {.kind = ScheduleKind::Weekly, .weekdays = {0, 2, 4}},
        {.kind = ScheduleKind::Monthly, .month_days = {1, 15, 31}},
        {.kind = ScheduleKind::Yearly, .month = 2, .day = 29},
        {.kind = ScheduleKind::Yearly, .month = 12, .day = 31},
        {.kind = ScheduleKind::Once},
    };
    const SavedState example = test::example_state();
    SavedState state = example;
    state.tasks.clear();
    for (const auto& kind : kinds) {
        Task t = example.tasks[0];
        t.id.bytes[15] = static_cast<std::uint8_t>(state.tasks.size());
        ASSERT_TRUE(assign_schedule(kind, t, 2028));
        state.tasks.push_back(t);
    }
    state.tasks.push_back(example.tasks[1]);  // not repeating, with an execution day: custom

    const auto text = write_saved_state(state);
    ASSERT_TRUE(text);
    const auto back = read_saved_state(*text);
    ASSERT_TRUE(back) << *text;
    EXPECT_EQ(*back, state);
    for (std::size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(schedule_of(back->tasks[i], 2028), kinds[i]) << i;
    EXPECT_EQ(schedule_of(back->tasks.back(), 2028).kind, ScheduleKind::Custom);
}

}  // namespace
}  // namespace nabri
