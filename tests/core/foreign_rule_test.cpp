#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/due.hpp"
#include "core/foreign_rule.hpp"
#include "core/schedule.hpp"
#include "fixtures.hpp"

namespace nabri {
namespace {

constexpr CivilDate d(std::int32_t y, unsigned m, unsigned day) {
    return CivilDate{y, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(day)};
}

// A task with another app's rule, and Mondays as the nearest schedule beside it.
Task with_rule(const CivilDate& start, std::string rrule, std::vector<CivilDate> rdates = {},
               std::vector<CivilDate> exdates = {}) {
    Task task = test::scheduled_task(true, RepeatType::Week, ByteSet{0}, {}, 0, 0);
    task.description = "别处的任务";
    task.foreign_rule = ForeignRule{start, std::move(rrule), std::move(rdates), std::move(exdates)};
    return task;
}

struct DueCase {
    const char* name;
    Task task;
    std::vector<CivilDate> due;      // each due
    std::vector<CivilDate> not_due;  // each not due
    CivilDate asked;                 // next_due from here, last_due through here
    std::optional<CivilDate> next;
    std::optional<CivilDate> last;
};

std::vector<DueCase> due_cases() {
    // Monday 5 January 2026 starts most of them.
    const CivilDate monday = d(2026, 1, 5);
    return {
        {"every other Monday", with_rule(monday, "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO"),
         {d(2026, 1, 5), d(2026, 1, 19), d(2026, 12, 21)},
         {d(2026, 1, 12), d(2026, 12, 14), d(2026, 1, 6)},
         d(2026, 12, 15), d(2026, 12, 21), d(2026, 12, 7)},
        {"a count that has run out", with_rule(monday, "FREQ=DAILY;COUNT=3"),
         {d(2026, 1, 5), d(2026, 1, 7)},
         {d(2026, 1, 4), d(2026, 1, 8), d(2026, 12, 18)},
         d(2026, 12, 18), std::nullopt, d(2026, 1, 7)},
        {"an end that has passed", with_rule(monday, "FREQ=WEEKLY;BYDAY=MO;UNTIL=20260201T000000Z"),
         {d(2026, 1, 26)},
         {d(2026, 2, 2), d(2026, 12, 14)},
         d(2026, 12, 18), std::nullopt, d(2026, 1, 26)},
        {"the last weekday of the month", with_rule(monday, "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"),
         {d(2026, 12, 31), d(2027, 1, 29), d(2027, 2, 26), d(2026, 1, 30)},
         {d(2027, 1, 31), d(2027, 1, 28), d(2026, 1, 5)},
         d(2027, 1, 30), d(2027, 2, 26), d(2027, 1, 29)},
        {"every other day by the hour", with_rule(monday, "FREQ=HOURLY;INTERVAL=48"),
         {d(2026, 1, 7), d(2026, 12, 17)},
         {d(2026, 1, 6), d(2026, 12, 18)},
         d(2026, 12, 18), d(2026, 12, 19), d(2026, 12, 17)},
        {"days added and taken away", with_rule(monday, "FREQ=WEEKLY;BYDAY=MO", {d(2026, 1, 8)}, {d(2026, 1, 12)}),
         {d(2026, 1, 5), d(2026, 1, 8), d(2026, 1, 19)},
         {d(2026, 1, 12), d(2026, 1, 9)},
         d(2026, 1, 9), d(2026, 1, 19), d(2026, 1, 8)},
        {"dates alone, the start among them", with_rule(monday, "", {d(2026, 3, 1)}),
         {d(2026, 1, 5), d(2026, 3, 1)},
         {d(2026, 1, 12), d(2026, 3, 2)},
         d(2026, 1, 6), d(2026, 3, 1), d(2026, 1, 5)},
        {"parts that never meet", with_rule(monday, "FREQ=DAILY;BYMONTH=2;BYMONTHDAY=31"),
         {},
         {d(2026, 2, 28), d(2026, 12, 14)},
         d(2026, 12, 18), std::nullopt, std::nullopt},
        // Walked from its start only so far; then taken as having no end.
        {"a huge count from long ago", with_rule(d(1990, 1, 1), "FREQ=DAILY;COUNT=2000000000"),
         {d(1990, 1, 1), d(2026, 12, 18)},
         {d(1989, 12, 31)},
         d(2026, 12, 18), d(2026, 12, 18), d(2026, 12, 18)},
        // Libical cannot expand these, or not at a bounded cost: the nearest
        // schedule beside them (Mondays) decides.
        {"by the second", with_rule(monday, "FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=29;BYDAY=MO"),
         {d(2026, 12, 14)},
         {d(2026, 12, 15)},
         d(2026, 12, 15), d(2026, 12, 21), d(2026, 12, 14)},
        {"by the minute", with_rule(monday, "FREQ=MINUTELY"),
         {d(2026, 12, 14)},
         {d(2026, 12, 15)},
         d(2026, 12, 15), d(2026, 12, 21), d(2026, 12, 14)},
        {"not a rule", with_rule(monday, "FREQ=WEEKLY;BYDAY=MO;X-NAME=1"),
         {d(2026, 12, 14)},
         {d(2026, 12, 15)},
         d(2026, 12, 15), d(2026, 12, 21), d(2026, 12, 14)},
        {"a month that does not exist", with_rule(monday, "FREQ=DAILY;BYMONTH=13"),
         {d(2026, 12, 14)},
         {d(2026, 12, 15)},
         d(2026, 12, 15), d(2026, 12, 21), d(2026, 12, 14)},
    };
}

TEST(ForeignRule, DueOnTheDaysTheRuleGives) {
    for (const auto& c : due_cases()) {
        SCOPED_TRACE(c.name);
        for (const auto& day : c.due) EXPECT_TRUE(is_due_today(c.task, day, test::kOfficial)) << day.year << "-" << +day.month << "-" << +day.day;
        for (const auto& day : c.not_due) EXPECT_FALSE(is_due_today(c.task, day, test::kOfficial)) << day.year << "-" << +day.month << "-" << +day.day;
        EXPECT_EQ(next_due(c.task, c.asked, test::kOfficial), c.next);
        EXPECT_EQ(last_due(c.task, c.asked, test::kOfficial), c.last);
    }
}

TEST(ForeignRule, TheDaysComeInOrderEachOnce) {
    // An RDATE on a day the rule gives, and a day the rule gives twice (by the hour).
    const ForeignRule rule{d(2026, 1, 5), "FREQ=HOURLY;INTERVAL=12", {d(2026, 1, 6), d(2026, 1, 20)}, {d(2026, 1, 7)}};
    std::vector<CivilDate> seen;
    EXPECT_TRUE(visit_foreign_days(rule, d(2026, 1, 5), d(2026, 1, 9), [&](const CivilDate& day) {
        seen.push_back(day);
        return true;
    }));
    EXPECT_EQ(seen, (std::vector<CivilDate>{d(2026, 1, 5), d(2026, 1, 6), d(2026, 1, 8), d(2026, 1, 9)}));
}

TEST(ForeignRule, TheDailyUntickReopensOnTheRulesDaysOnly) {
    struct Case {
        const char* name;
        CivilDate saved;
        CivilDate today;
        bool reopened;
    };
    // Every other Monday from 5 January 2026: 7 and 21 December, not 14 December.
    const Case cases[] = {
        {"the off week", d(2026, 12, 8), d(2026, 12, 20), false},
        {"its Monday", d(2026, 12, 20), d(2026, 12, 21), true},
        {"closed across it", d(2026, 12, 1), d(2026, 12, 10), true},
        {"closed for years", d(2020, 1, 1), d(2026, 12, 18), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Task task = with_rule(d(2026, 1, 5), "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO");
        task.completed = true;
        std::vector<Task> tasks{task};
        const auto reopened = reset_due_tasks(tasks, c.saved, c.today, test::kOfficial);
        EXPECT_EQ(!reopened.empty(), c.reopened);
        EXPECT_EQ(tasks[0].completed, !c.reopened);
    }
    // An ended series stays ticked however long the program was closed.
    Task ended = with_rule(d(2026, 1, 5), "FREQ=DAILY;COUNT=3");
    ended.completed = true;
    std::vector<Task> tasks{ended};
    EXPECT_TRUE(reset_due_tasks(tasks, d(2026, 1, 8), d(2026, 12, 18), test::kOfficial).empty());
}

TEST(ForeignRule, IsKeptUntilAnotherScheduleIsChosen) {
    Task task = with_rule(d(2026, 1, 5), "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO");
    // The editor starts on it as it is, and confirming that keeps it.
    EXPECT_EQ(schedule_of(task, 2026).kind, ScheduleKind::Custom);
    EXPECT_FALSE(assign_schedule(Schedule{.kind = ScheduleKind::Custom}, task, 2026));
    EXPECT_TRUE(task.foreign_rule.has_value());

    ASSERT_TRUE(assign_schedule(Schedule{.kind = ScheduleKind::Weekly, .weekdays = {0}}, task, 2026));
    EXPECT_FALSE(task.foreign_rule.has_value());
    EXPECT_EQ(schedule_of(task, 2026), (Schedule{.kind = ScheduleKind::Weekly, .weekdays = {0}}));
    EXPECT_TRUE(is_due_today(task, d(2026, 12, 14), test::kOfficial));
}

}  // namespace
}  // namespace nabri
