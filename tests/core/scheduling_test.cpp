#include <gtest/gtest.h>

#include "core/scheduling.hpp"
#include "fixtures.hpp"

namespace nabri {
namespace {

Task completed_task(bool is_repeat, ByteSet week, ByteSet month, std::uint16_t day_of_year, std::uint16_t exec_day) {
    Task t = test::scheduled_task(is_repeat, RepeatType::Week, week, month, day_of_year, exec_day);
    t.description = "t";
    t.completed = true;
    return t;
}

struct ResetCase {
    const char* name;
    Task task;
    bool reopened;
};

// 14 December 2026 is a Monday: d = 14, w = 0, n = 348.
TEST(Scheduling, ResetReopensExactlyTheDueTasks) {
    const CivilDate saved{2026, 12, 13};
    const CivilDate today{2026, 12, 14};
    const ResetCase cases[] = {
        {"weekday", completed_task(true, {0}, {}, 1, 1), true},
        {"day of month", completed_task(true, {}, {14}, 1, 1), true},
        {"day of year", completed_task(true, {}, {}, 348, 1), true},
        {"exec day without repeat", completed_task(false, {}, {}, 1, 348), true},
        {"other exec day", completed_task(false, {}, {}, 1, 347), false},
        {"sets ignored without repeat", completed_task(false, {0}, {14}, 348, 1), false},
        {"nothing matches", completed_task(true, {1, 2}, {15}, 349, 349), false},
    };
    for (const auto& c : cases) {
        std::vector<Task> tasks{c.task};
        reset_due_tasks(tasks, saved, today);
        EXPECT_EQ(tasks[0].completed, !c.reopened) << c.name;
        Task expected = c.task;
        expected.completed = tasks[0].completed;
        EXPECT_EQ(tasks[0], expected) << c.name << ": only `completed` may change";
    }
}

TEST(Scheduling, RepeatTypeIsNotConsulted) {
    Task t = completed_task(true, {0}, {}, 1, 1);
    t.repeat_type = RepeatType::Month;
    std::vector<Task> tasks{t};
    reset_due_tasks(tasks, {2026, 12, 13}, {2026, 12, 14});
    EXPECT_FALSE(tasks[0].completed);
}

TEST(Scheduling, NoResetUnlessTheLastSaveWasOnAnEarlierDay) {
    const Task due = completed_task(true, {0, 1, 2, 3, 4, 5, 6}, {14}, 348, 348);
    for (const CivilDate saved : {CivilDate{2026, 12, 14}, CivilDate{2026, 12, 15}, CivilDate{2027, 1, 1}}) {
        std::vector<Task> tasks{due};
        reset_due_tasks(tasks, saved, {2026, 12, 14});
        EXPECT_TRUE(tasks[0].completed);
    }
    std::vector<Task> tasks{due};
    reset_due_tasks(tasks, {2025, 12, 31}, {2026, 12, 14});
    EXPECT_FALSE(tasks[0].completed);
}

TEST(Scheduling, OrdinalsAreComparedAsStored) {
    // Created in leap year 2028 for 1 March: ordinal 61.
    const Task yearly = completed_task(true, {}, {}, 61, 0);
    const auto due_on = [&](CivilDate date) {
        return is_due_today(yearly, date.day, weekday_number(date), ordinal_day(date));
    };
    EXPECT_TRUE(due_on({2028, 3, 1}));
    EXPECT_TRUE(due_on({2029, 3, 2}));
    EXPECT_FALSE(due_on({2029, 3, 1}));
}

}  // namespace
}  // namespace nabri
