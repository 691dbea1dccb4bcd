#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/due.hpp"
#include "fixtures.hpp"

namespace nabri {
namespace {

using enum RepeatType;

Task completed_task(bool is_repeat, ByteSet week, ByteSet month, std::uint16_t day_of_year, std::uint16_t exec_day) {
    Task t = test::scheduled_task(is_repeat, RepeatType::Week, week, month, day_of_year, exec_day);
    t.description = "t";
    t.completed = true;
    return t;
}

Task completed_yearly(std::uint8_t month, std::uint8_t day) {
    Task t = completed_task(true, {}, {}, 0, 0);
    t.repeat_type = Year;
    t.yearly_date = YearlyDate{month, day};
    return t;
}

std::string text_of(const CivilDate& d) {
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

struct ResetCase {
    const char* name;
    Task task;
    bool reopened;
};

void expect_reset(const CivilDate& saved, const CivilDate& today, const std::vector<ResetCase>& cases) {
    for (const auto& c : cases) {
        std::vector<Task> tasks{c.task};
        const auto reopened = reset_due_tasks(tasks, saved, today, test::kOfficial);
        EXPECT_EQ(tasks[0].completed, !c.reopened) << c.name << ", " << text_of(saved) << " to " << text_of(today);
        EXPECT_EQ(reopened.size(), c.reopened ? 1U : 0U) << c.name;
        Task expected = c.task;
        expected.completed = tasks[0].completed;
        EXPECT_EQ(tasks[0], expected) << c.name << ": only `completed` may change";
    }
}

// 14 December 2026 is a Monday: d = 14, w = 0, n = 348.
TEST(Scheduling, AfterOneDayExactlyTheDueTasksReopen) {
    expect_reset({2026, 12, 13}, {2026, 12, 14},
                 {
                     {"weekday", completed_task(true, {0}, {}, 1, 1), true},
                     {"day of month", completed_task(true, {}, {14}, 1, 1), true},
                     {"day of year", completed_task(true, {}, {}, 348, 1), true},
                     {"exec day without repeat", completed_task(false, {}, {}, 1, 348), true},
                     {"other exec day", completed_task(false, {}, {}, 1, 347), false},
                     {"sets ignored without repeat", completed_task(false, {0}, {14}, 348, 1), false},
                     {"nothing matches", completed_task(true, {1, 2}, {15}, 349, 349), false},
                     {"yesterday's weekday", completed_task(true, {6}, {13}, 347, 347), false},
                 });
}

// Saved on Sunday 7 March 2027, started on Wednesday 10 March 2027: the
// Monday, Tuesday and Wednesday were all due days.
TEST(Scheduling, DaysMissedWhileClosedCount) {
    expect_reset({2027, 3, 7}, {2027, 3, 10},
                 {
                     {"weekly on Monday", completed_task(true, {0}, {}, 0, 0), true},
                     {"weekly on Tuesday", completed_task(true, {1}, {}, 0, 0), true},
                     {"weekly on Wednesday (today)", completed_task(true, {2}, {}, 0, 0), true},
                     {"monthly on the 8th", completed_task(true, {}, {8}, 0, 0), true},
                     {"ordinal 67 (8 March)", completed_task(true, {}, {}, 67, 0), true},
                     {"one-off on ordinal 68", completed_task(false, {}, {}, 0, 68), true},
                     {"yearly 9 March", completed_yearly(3, 9), true},
                     {"weekly on Thursday", completed_task(true, {3}, {}, 0, 0), false},
                     {"weekly on Saturday", completed_task(true, {5}, {}, 0, 0), false},
                     {"weekly on Sunday (the saved day)", completed_task(true, {6}, {}, 0, 0), false},
                     {"monthly on the 20th", completed_task(true, {}, {20}, 0, 0), false},
                     {"monthly on the 7th (the saved day)", completed_task(true, {}, {7}, 0, 0), false},
                     {"ordinal 66 (the saved day)", completed_task(true, {}, {}, 66, 0), false},
                     {"yearly 11 March", completed_yearly(3, 11), false},
                 });
}

TEST(Scheduling, RepeatTypeIsNotConsulted) {
    Task t = completed_task(true, {0}, {}, 1, 1);
    t.repeat_type = RepeatType::Month;
    std::vector<Task> tasks{t};
    reset_due_tasks(tasks, {2026, 12, 13}, {2026, 12, 14}, test::kOfficial);
    EXPECT_FALSE(tasks[0].completed);
}

TEST(Scheduling, NoResetUnlessTheLastSaveWasOnAnEarlierDay) {
    Task due = completed_task(true, {0, 1, 2, 3, 4, 5, 6}, {14}, 348, 348);
    for (const CivilDate saved : {CivilDate{2026, 12, 14}, CivilDate{2026, 12, 15}, CivilDate{2027, 1, 1}}) {
        std::vector<Task> tasks{due};
        EXPECT_TRUE(reset_due_tasks(tasks, saved, {2026, 12, 14}, test::kOfficial).empty());
        EXPECT_TRUE(tasks[0].completed);
    }
    std::vector<Task> tasks{due};
    reset_due_tasks(tasks, {2025, 12, 31}, {2026, 12, 14}, test::kOfficial);
    EXPECT_FALSE(tasks[0].completed);
}

// A file without a yearly date keeps the plain ordinal rule.
TEST(Scheduling, OrdinalsAreComparedAsStored) {
    // Created in leap year 2028 for 1 March: ordinal 61.
    const Task yearly = completed_task(true, {}, {}, 61, 0);
    EXPECT_TRUE(is_due_today(yearly, {2028, 3, 1}, test::kOfficial));
    EXPECT_TRUE(is_due_today(yearly, {2029, 3, 2}, test::kOfficial));
    EXPECT_FALSE(is_due_today(yearly, {2029, 3, 1}, test::kOfficial));
}

// A yearly date is due on its month and day, whatever its stored ordinal says.
TEST(Scheduling, AYearlyDateIsDueOnItsMonthAndDay) {
    Task first_of_march = completed_yearly(3, 1);
    first_of_march.day_of_year = 61;  // stale: the leap year's ordinal
    EXPECT_TRUE(is_due_today(first_of_march, {2029, 3, 1}, test::kOfficial));
    EXPECT_FALSE(is_due_today(first_of_march, {2029, 3, 2}, test::kOfficial));
    EXPECT_FALSE(is_due_today(first_of_march, {2028, 2, 29}, test::kOfficial));

    const Task leap_day = completed_yearly(2, 29);
    EXPECT_TRUE(is_due_today(leap_day, {2028, 2, 29}, test::kOfficial));
    EXPECT_FALSE(is_due_today(leap_day, {2028, 2, 28}, test::kOfficial));
    EXPECT_TRUE(is_due_today(leap_day, {2027, 2, 28}, test::kOfficial));
    EXPECT_FALSE(is_due_today(leap_day, {2027, 3, 1}, test::kOfficial));
}

// The pass over a stretch re-opens exactly what a day-by-day walk of the due
// rule finds, for stretches of every length the person meets.
TEST(Scheduling, AStretchReopensWhatTheDaysInItWouldEachReopen) {
    std::vector<Task> tasks;
    for (std::uint8_t w = 0; w < 7; ++w) tasks.push_back(completed_task(true, {w}, {}, 0, 0));
    for (std::uint8_t d : {1, 8, 28, 29, 30, 31}) tasks.push_back(completed_task(true, {}, {d}, 0, 0));
    for (std::uint16_t n : {1, 59, 60, 61, 365, 366, 367}) {
        tasks.push_back(completed_task(true, {}, {}, n, 0));
        tasks.push_back(completed_task(false, {}, {}, 0, n));
    }
    for (const auto& [m, d] : {std::pair{1, 1}, {2, 28}, {2, 29}, {3, 1}, {12, 31}}) {
        tasks.push_back(completed_yearly(static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d)));
    }
    tasks.push_back(completed_task(false, {0, 1, 2, 3, 4, 5, 6}, {}, 0, 0));  // never due

    const struct {
        const char* name;
        CivilDate saved, today;
    } stretches[] = {
        {"one day", {2027, 3, 9}, {2027, 3, 10}},
        {"three days", {2027, 3, 7}, {2027, 3, 10}},
        {"a month", {2027, 1, 31}, {2027, 2, 28}},
        {"across the new year", {2027, 12, 30}, {2028, 1, 2}},
        {"across 29 February", {2028, 2, 27}, {2028, 3, 1}},
        {"to 28 February of a common year", {2027, 2, 27}, {2027, 2, 28}},
        {"the last day of a leap year", {2028, 12, 30}, {2028, 12, 31}},
        {"364 days", {2027, 1, 1}, {2027, 12, 31}},
        {"366 days from a leap day", {2028, 2, 29}, {2029, 3, 1}},
        {"over two years", {2027, 6, 1}, {2029, 8, 1}},
        {"years without a leap year's end", {2097, 1, 1}, {2104, 12, 30}},
        {"years ending on a leap year's end", {2097, 1, 1}, {2104, 12, 31}},
        {"decades", {1999, 12, 31}, {2031, 1, 1}},
    };
    for (const auto& s : stretches) {
        std::vector<Task> walked = tasks;
        for (CivilDate day = add_days(s.saved, 1); day <= s.today; day = add_days(day, 1)) {
            for (Task& t : walked) {
                if (is_due_today(t, day, test::kOfficial)) t.completed = false;
            }
        }
        std::vector<Task> passed = tasks;
        reset_due_tasks(passed, s.saved, s.today, test::kOfficial);
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            EXPECT_EQ(passed[i].completed, walked[i].completed) << s.name << ", task " << i;
        }
    }
}

TEST(Scheduling, OrdinalThreeSixtySixComesBackOnlyWithALeapYearsEnd) {
    const Task last_of_leap_year = completed_task(true, {}, {}, 366, 0);
    expect_reset({2097, 1, 1}, {2104, 12, 30}, {{"no 31 December of a leap year", last_of_leap_year, false}});
    expect_reset({2097, 1, 1}, {2104, 12, 31}, {{"31 December 2104", last_of_leap_year, true}});
    expect_reset({2025, 1, 1}, {2028, 12, 30}, {{"before 2028's end", last_of_leap_year, false}});
    expect_reset({2024, 12, 31}, {2028, 12, 30}, {{"after 2024's end", last_of_leap_year, false}});
    expect_reset({2024, 12, 30}, {2025, 1, 1}, {{"2024's end", last_of_leap_year, true}});
}

TEST(Scheduling, YearlyDatesTakeThisYearsOrdinal) {
    std::vector<Task> tasks{completed_yearly(3, 1), completed_yearly(2, 29), completed_task(true, {}, {}, 61, 0)};
    tasks[0].day_of_year = 61;
    tasks[1].day_of_year = 60;
    EXPECT_EQ(anchor_yearly_dates(tasks, 2027), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(tasks[0].day_of_year, 60);
    EXPECT_EQ(tasks[1].day_of_year, 59);
    EXPECT_EQ(tasks[2].day_of_year, 61);  // a bare ordinal is the task's whole rule
    EXPECT_TRUE(anchor_yearly_dates(tasks, 2027).empty());
    EXPECT_EQ(anchor_yearly_dates(tasks, 2028), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(tasks[0].day_of_year, 61);
    EXPECT_EQ(tasks[1].day_of_year, 60);
}

}  // namespace
}  // namespace nabri
