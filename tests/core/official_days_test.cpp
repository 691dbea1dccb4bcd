#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/due.hpp"
#include "core/official_days.hpp"
#include "fixtures.hpp"

namespace nabri {
namespace {

using test::kOfficial;

// One holiday of a notice as its text gives it: "春节：2月15日至23日放假调休，
// 共9天。2月14日（周六）、2月28日（周六）上班。" The day count and the weekdays
// of the make-up workdays are the notice's own, checked against the dates.
struct MakeUpDay {
    CivilDate date;
    const char* weekday;  // "周六" or "周日"
};
struct Holiday {
    const char* name;
    CivilDate first;
    CivilDate last;
    int days;
    std::vector<MakeUpDay> workdays;
};
struct Notice {
    std::int32_t year;
    std::vector<Holiday> holidays;
};

const std::vector<Notice>& notices() {
    static const std::vector<Notice> kNotices{
        // 2019-11-21, with the extension of 2020-01-27: 春节 to 2 February, 1 February no longer worked.
        {2020,
         {{"元旦", {2020, 1, 1}, {2020, 1, 1}, 1, {}},
          {"春节", {2020, 1, 24}, {2020, 2, 2}, 10, {{{2020, 1, 19}, "周日"}}},
          {"清明节", {2020, 4, 4}, {2020, 4, 6}, 3, {}},
          {"劳动节", {2020, 5, 1}, {2020, 5, 5}, 5, {{{2020, 4, 26}, "周日"}, {{2020, 5, 9}, "周六"}}},
          {"端午节", {2020, 6, 25}, {2020, 6, 27}, 3, {{{2020, 6, 28}, "周日"}}},
          {"国庆节、中秋节", {2020, 10, 1}, {2020, 10, 8}, 8, {{{2020, 9, 27}, "周日"}, {{2020, 10, 10}, "周六"}}}}},
        {2021,
         {{"元旦", {2021, 1, 1}, {2021, 1, 3}, 3, {}},
          {"春节", {2021, 2, 11}, {2021, 2, 17}, 7, {{{2021, 2, 7}, "周日"}, {{2021, 2, 20}, "周六"}}},
          {"清明节", {2021, 4, 3}, {2021, 4, 5}, 3, {}},
          {"劳动节", {2021, 5, 1}, {2021, 5, 5}, 5, {{{2021, 4, 25}, "周日"}, {{2021, 5, 8}, "周六"}}},
          {"端午节", {2021, 6, 12}, {2021, 6, 14}, 3, {}},
          {"中秋节", {2021, 9, 19}, {2021, 9, 21}, 3, {{{2021, 9, 18}, "周六"}}},
          {"国庆节", {2021, 10, 1}, {2021, 10, 7}, 7, {{{2021, 9, 26}, "周日"}, {{2021, 10, 9}, "周六"}}}}},
        {2022,
         {{"元旦", {2022, 1, 1}, {2022, 1, 3}, 3, {}},
          {"春节", {2022, 1, 31}, {2022, 2, 6}, 7, {{{2022, 1, 29}, "周六"}, {{2022, 1, 30}, "周日"}}},
          {"清明节", {2022, 4, 3}, {2022, 4, 5}, 3, {{{2022, 4, 2}, "周六"}}},
          {"劳动节", {2022, 4, 30}, {2022, 5, 4}, 5, {{{2022, 4, 24}, "周日"}, {{2022, 5, 7}, "周六"}}},
          {"端午节", {2022, 6, 3}, {2022, 6, 5}, 3, {}},
          {"中秋节", {2022, 9, 10}, {2022, 9, 12}, 3, {}},
          {"国庆节", {2022, 10, 1}, {2022, 10, 7}, 7, {{{2022, 10, 8}, "周六"}, {{2022, 10, 9}, "周日"}}}}},
        {2023,
         {{"元旦", {2022, 12, 31}, {2023, 1, 2}, 3, {}},
          {"春节", {2023, 1, 21}, {2023, 1, 27}, 7, {{{2023, 1, 28}, "周六"}, {{2023, 1, 29}, "周日"}}},
          {"清明节", {2023, 4, 5}, {2023, 4, 5}, 1, {}},
          {"劳动节", {2023, 4, 29}, {2023, 5, 3}, 5, {{{2023, 4, 23}, "周日"}, {{2023, 5, 6}, "周六"}}},
          {"端午节", {2023, 6, 22}, {2023, 6, 24}, 3, {{{2023, 6, 25}, "周日"}}},
          {"中秋节、国庆节", {2023, 9, 29}, {2023, 10, 6}, 8, {{{2023, 10, 7}, "周六"}, {{2023, 10, 8}, "周日"}}}}},
        {2024,
         {{"元旦", {2024, 1, 1}, {2024, 1, 1}, 1, {}},
          {"春节", {2024, 2, 10}, {2024, 2, 17}, 8, {{{2024, 2, 4}, "周日"}, {{2024, 2, 18}, "周日"}}},
          {"清明节", {2024, 4, 4}, {2024, 4, 6}, 3, {{{2024, 4, 7}, "周日"}}},
          {"劳动节", {2024, 5, 1}, {2024, 5, 5}, 5, {{{2024, 4, 28}, "周日"}, {{2024, 5, 11}, "周六"}}},
          {"端午节", {2024, 6, 10}, {2024, 6, 10}, 1, {}},
          {"中秋节", {2024, 9, 15}, {2024, 9, 17}, 3, {{{2024, 9, 14}, "周六"}}},
          {"国庆节", {2024, 10, 1}, {2024, 10, 7}, 7, {{{2024, 9, 29}, "周日"}, {{2024, 10, 12}, "周六"}}}}},
        {2025,
         {{"元旦", {2025, 1, 1}, {2025, 1, 1}, 1, {}},
          {"春节", {2025, 1, 28}, {2025, 2, 4}, 8, {{{2025, 1, 26}, "周日"}, {{2025, 2, 8}, "周六"}}},
          {"清明节", {2025, 4, 4}, {2025, 4, 6}, 3, {}},
          {"劳动节", {2025, 5, 1}, {2025, 5, 5}, 5, {{{2025, 4, 27}, "周日"}}},
          {"端午节", {2025, 5, 31}, {2025, 6, 2}, 3, {}},
          {"国庆节、中秋节", {2025, 10, 1}, {2025, 10, 8}, 8, {{{2025, 9, 28}, "周日"}, {{2025, 10, 11}, "周六"}}}}},
        {2026,
         {{"元旦", {2026, 1, 1}, {2026, 1, 3}, 3, {{{2026, 1, 4}, "周日"}}},
          {"春节", {2026, 2, 15}, {2026, 2, 23}, 9, {{{2026, 2, 14}, "周六"}, {{2026, 2, 28}, "周六"}}},
          {"清明节", {2026, 4, 4}, {2026, 4, 6}, 3, {}},
          {"劳动节", {2026, 5, 1}, {2026, 5, 5}, 5, {{{2026, 5, 9}, "周六"}}},
          {"端午节", {2026, 6, 19}, {2026, 6, 21}, 3, {}},
          {"中秋节", {2026, 9, 25}, {2026, 9, 27}, 3, {}},
          {"国庆节", {2026, 10, 1}, {2026, 10, 7}, 7, {{{2026, 9, 20}, "周日"}, {{2026, 10, 10}, "周六"}}}}},
    };
    return kNotices;
}

std::string text_of(const CivilDate& d) {
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

TEST(OfficialDays, EachBundledYearIsItsNoticeDayByDay) {
    for (const Notice& notice : notices()) {
        SCOPED_TRACE(notice.year);
        ASSERT_TRUE(kOfficial.covers(notice.year));
        std::vector<CivilDate> off;
        std::vector<CivilDate> worked;
        for (const Holiday& h : notice.holidays) {
            EXPECT_EQ(days_between(h.first, h.last) + 1, h.days) << h.name;
            for (CivilDate d = h.first; d <= h.last; d = add_days(d, 1)) off.push_back(d);
            for (const MakeUpDay& w : h.workdays) {
                EXPECT_EQ(weekday_number(w.date), std::string{w.weekday} == "周六" ? 5 : 6) << h.name;
                worked.push_back(w.date);
            }
        }
        for (CivilDate d = add_days(CivilDate{notice.year, 1, 1}, -1); d.year <= notice.year; d = add_days(d, 1)) {
            if (d.year < notice.year && std::find(off.begin(), off.end(), d) == off.end()) continue;
            const bool listed_off = std::find(off.begin(), off.end(), d) != off.end();
            const bool listed_worked = std::find(worked.begin(), worked.end(), d) != worked.end();
            const bool expected = listed_worked || (weekday_number(d) < 5 && !listed_off);
            EXPECT_EQ(kOfficial.is_workday(d), expected) << text_of(d);
        }
    }
}

TEST(OfficialDays, AYearWithoutItsArrangementIsWorkedMondayToFriday) {
    ASSERT_FALSE(kOfficial.covers(2027));
    EXPECT_TRUE(kOfficial.is_workday({2027, 2, 8}));    // Monday
    EXPECT_FALSE(kOfficial.is_workday({2027, 2, 6}));   // Saturday
    EXPECT_TRUE(kOfficial.is_workday({2027, 1, 1}));    // Friday: 元旦, but not known yet

    OfficialCalendar added = kOfficial;
    added.set_year(2027, {{{{2027, 1, 1}, {2027, 1, 1}}}, {{2027, 2, 6}}});
    EXPECT_FALSE(added.is_workday({2027, 1, 1}));
    EXPECT_TRUE(added.is_workday({2027, 2, 6}));
    // A year given again replaces the bundled one.
    added.set_year(2026, {});
    EXPECT_TRUE(added.is_workday({2026, 2, 16}));
    EXPECT_FALSE(added.is_workday({2026, 2, 14}));
}

Task completed_official() {
    Task t = test::scheduled_task(true, RepeatType::Week, kWorkWeek, {}, 0, 0);
    t.description = "t";
    t.completed = true;
    t.workday_calendar = WorkdayCalendar::Cn;
    return t;
}

TEST(OfficialDays, TheDueRuleFollowsTheArrangement) {
    const Task task = completed_official();
    Task plain = task;
    plain.workday_calendar.reset();
    const struct {
        const char* name;
        CivilDate saved;
        CivilDate today;
        bool reopened;
        bool plain_reopened;
    } cases[] = {
        {"make-up Saturday 14 February 2026", {2026, 2, 13}, {2026, 2, 14}, true, false},
        {"Monday 16 February 2026 in 春节", {2026, 2, 15}, {2026, 2, 16}, false, true},
        {"all of 春节 missed", {2026, 2, 14}, {2026, 2, 23}, false, true},
        {"the first day back", {2026, 2, 14}, {2026, 2, 24}, true, true},
        {"the extended 春节 2020", {2020, 1, 31}, {2020, 2, 2}, false, false},
        {"into 2027, not yet known", {2026, 12, 31}, {2027, 1, 1}, true, true},
        {"a month away", {2026, 1, 5}, {2026, 3, 5}, true, true},
    };
    for (const auto& c : cases) {
        std::vector<Task> tasks{task, plain};
        reset_due_tasks(tasks, c.saved, c.today, kOfficial);
        EXPECT_EQ(!tasks[0].completed, c.reopened) << c.name;
        EXPECT_EQ(!tasks[1].completed, c.plain_reopened) << c.name << ", plain 工作日";
    }
    EXPECT_TRUE(is_due_today(task, {2026, 2, 28}, kOfficial));
    EXPECT_FALSE(is_due_today(task, {2026, 10, 1}, kOfficial));
}

}  // namespace
}  // namespace nabri
