#include <gtest/gtest.h>

#include "core/due.hpp"
#include "core/lunar.hpp"
#include "core/schedule.hpp"
#include "fixtures.hpp"

namespace nabri {
namespace {

using test::kOfficial;

Task completed_lunar(std::uint8_t month, std::uint8_t day) {
    Task t = test::scheduled_task(true, RepeatType::Year, {}, {}, 0, 0);
    t.description = "t";
    t.completed = true;
    t.lunar_date = LunarDate{month, day};
    return t;
}

// Every date of the table is its own lunar date's occurrence in its lunar
// year, and an ordinary month's day takes no other; the ICU comparison checks
// what those dates are.
TEST(Lunar, DatesAndLunarDaysAgreeBothWays) {
    for (CivilDate day{1901, 2, 19}; day.year < 2100; day = add_days(day, 1)) {
        const auto lunar = lunar_day_of(day);
        ASSERT_TRUE(lunar);
        if (lunar->leap) continue;
        ASSERT_EQ(date_in_lunar_year(LunarDate{lunar->month, lunar->day}, lunar->year), day)
            << day.year << "-" << int{day.month} << "-" << int{day.day};
    }
}

TEST(Lunar, OutsideTheTableThereIsNoLunarDate) {
    EXPECT_FALSE(lunar_day_of({1901, 2, 18}));
    EXPECT_TRUE(lunar_day_of({1901, 2, 19}));
    EXPECT_FALSE(date_in_lunar_year({1, 1}, 1900));
    EXPECT_FALSE(date_in_lunar_year({1, 1}, 2101));
    EXPECT_EQ(lunar_month_days(2101, 1), 0U);
}

// As people keep birthdays: 三十 of a short month on its 廿九, and a leap
// month never a second occurrence.
TEST(Lunar, ShortMonthsAndLeapMonths) {
    ASSERT_EQ(lunar_month_days(2025, 12), 29U);
    EXPECT_EQ(date_in_lunar_year({12, 30}, 2025), (CivilDate{2026, 2, 16}));  // 除夕, the eve of 春节 2026
    // 春节 2027 is on 6 February (ICU's Chinese calendar has the 7th).
    ASSERT_EQ(lunar_month_days(2026, 12), 29U);
    EXPECT_EQ(date_in_lunar_year({1, 1}, 2027), (CivilDate{2027, 2, 6}));
    EXPECT_EQ(date_in_lunar_year({12, 30}, 2026), (CivilDate{2027, 2, 5}));
    ASSERT_EQ(lunar_month_days(2027, 1), 30U);

    // 2023 repeats 二月: 二月十五 is 6 March, 闰二月十五 (5 April) is not it.
    EXPECT_EQ(lunar_day_of({2023, 4, 5}), (LunarDay{2023, 2, true, 15}));
    EXPECT_EQ(date_in_lunar_year({2, 15}, 2023), (CivilDate{2023, 3, 6}));
    const Task task = completed_lunar(2, 15);
    EXPECT_TRUE(is_due_today(task, {2023, 3, 6}, kOfficial));
    EXPECT_FALSE(is_due_today(task, {2023, 4, 5}, kOfficial));
}

// A date late in the lunar year can fall twice in one Gregorian year, or not at all.
TEST(Lunar, OccurrencesInAGregorianYear) {
    const auto twice = lunar_dates_in({11, 20}, 1904);
    EXPECT_EQ(twice.first, (CivilDate{1904, 1, 7}));
    EXPECT_EQ(twice.second, (CivilDate{1904, 12, 26}));
    const auto none = lunar_dates_in({12, 1}, 1903);
    EXPECT_FALSE(none.first);
    EXPECT_FALSE(none.second);
    const auto once = lunar_dates_in({8, 15}, 2027);
    EXPECT_EQ(once.first, (CivilDate{2027, 9, 15}));
    EXPECT_FALSE(once.second);
}

TEST(Lunar, DueOnItsLunarDateInEveryYear) {
    const Task mid_autumn = completed_lunar(8, 15);
    const struct {
        CivilDate day;
        bool due;
    } cases[] = {
        {{2024, 9, 17}, true}, {{2025, 10, 6}, true}, {{2026, 9, 25}, true},  {{2027, 9, 15}, true},
        {{2027, 9, 14}, false}, {{2027, 9, 16}, false}, {{2026, 10, 6}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_due_today(mid_autumn, c.day, kOfficial), c.due) << c.day.year << "-" << int{c.day.month};
    }
    // The stored ordinal is for other readers only.
    Task stale = mid_autumn;
    stale.day_of_year = 1;
    EXPECT_FALSE(is_due_today(stale, {2027, 1, 1}, kOfficial));
}

// The pass over missed days reads the lunar date in each year it crosses.
TEST(Lunar, MissedDaysAcrossSpringFestivalAndTheNewYear) {
    const struct {
        const char* name;
        Task task;
        CivilDate saved;
        CivilDate today;
        bool reopened;
    } cases[] = {
        {"正月初一 across 春节", completed_lunar(1, 1), {2026, 2, 10}, {2026, 2, 20}, true},
        {"腊月三十 on the short month's 廿九", completed_lunar(12, 30), {2026, 2, 15}, {2026, 2, 16}, true},
        {"正月初二 not yet", completed_lunar(1, 2), {2026, 2, 10}, {2026, 2, 17}, false},
        {"冬月廿四 across 1 January", completed_lunar(11, 24), {2026, 12, 28}, {2027, 1, 3}, true},
        {"腊月初三 across 1 January", completed_lunar(12, 3), {2026, 12, 20}, {2027, 1, 10}, true},
        {"腊月初四 after the stretch", completed_lunar(12, 4), {2026, 12, 20}, {2027, 1, 10}, false},
        {"八月十五 a year and more later", completed_lunar(8, 15), {2026, 9, 26}, {2027, 9, 15}, true},
        {"八月十五 the day before", completed_lunar(8, 15), {2026, 9, 26}, {2027, 9, 14}, false},
    };
    for (const auto& c : cases) {
        std::vector<Task> tasks{c.task};
        reset_due_tasks(tasks, c.saved, c.today, kOfficial);
        EXPECT_EQ(!tasks[0].completed, c.reopened) << c.name;
    }
}

// For readers of the classic fields: the ordinal of this year's occurrence,
// or of the next one when the date skips the year.
TEST(Lunar, TheOrdinalFollowsTheYear) {
    std::vector<Task> tasks{completed_lunar(8, 15), completed_lunar(12, 1)};
    EXPECT_EQ(anchor_yearly_dates(tasks, 2027), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(tasks[0].day_of_year, ordinal_day({2027, 9, 15}));
    EXPECT_EQ(tasks[1].day_of_year, ordinal_day(*date_in_lunar_year({12, 1}, 2026)));
    EXPECT_TRUE(anchor_yearly_dates(tasks, 2027).empty());

    std::vector<Task> skipping{completed_lunar(12, 1)};
    anchor_yearly_dates(skipping, 1903);  // no 腊月初一 in 1903: that of January 1904
    EXPECT_EQ(skipping[0].day_of_year, ordinal_day(*date_in_lunar_year({12, 1}, 1903)));
}

}  // namespace
}  // namespace nabri
