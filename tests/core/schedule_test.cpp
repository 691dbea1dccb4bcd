#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/schedule.hpp"
#include "core/due.hpp"
#include "fixtures.hpp"

namespace nabri {
namespace {

using test::FakeServices;
using test::scheduled_task;
using test::utc;
using enum RepeatType;

Schedule weekly(ByteSet days) { return Schedule{.kind = ScheduleKind::Weekly, .weekdays = days}; }
Schedule monthly(ByteSet days) { return Schedule{.kind = ScheduleKind::Monthly, .month_days = days}; }
Schedule yearly(std::uint8_t month, std::uint8_t day) {
    return Schedule{.kind = ScheduleKind::Yearly, .month = month, .day = day};
}
Schedule of_kind(ScheduleKind kind) { return Schedule{.kind = kind}; }

// A task as the application creates it on 14 December, then ticked off and
// given values no schedule may touch.
Task made_task() {
    FakeServices fake;
    const Services services = fake.services();
    AppState s;
    s.start_month = 12;
    s.start_day = 14;
    s.input_value = "交水电费";
    Application app = Ready{std::move(s)};
    update(app, msg::CreateTask{}, services);
    Task t = std::get<Ready>(app).state.tasks.at(0);
    t.completed = true;
    t.remind_time = {7, 30, 9, 5};
    t.limited_time = {23, 59, 59, 0};
    return t;
}

bool due_on(const Task& task, const CivilDate& day) { return is_due_today(task, day, test::kOfficial); }

// ---------------------------------------------------------------- reading and writing

TEST(Schedule, TheDefaultNewTaskReadsAsDaily) {
    EXPECT_EQ(schedule_of(made_task(), 2026), of_kind(ScheduleKind::Daily));
}

struct KindCase {
    Schedule schedule;
    std::int32_t year;
    // The fields the kind writes.
    bool is_repeat;
    RepeatType repeat_type;
    ByteSet days_of_week, days_of_month;
    std::uint16_t day_of_year;
};

TEST(Schedule, EachKindWritesItsFieldsAndReadsBack) {
    const KindCase cases[] = {
        {of_kind(ScheduleKind::Daily), 2027, true, RepeatType::Week, {0, 1, 2, 3, 4, 5, 6}, {}, 0},
        {of_kind(ScheduleKind::Weekdays), 2027, true, RepeatType::Week, {0, 1, 2, 3, 4}, {}, 0},
        {weekly({0, 2, 4}), 2027, true, RepeatType::Week, {0, 2, 4}, {}, 0},
        {weekly({6}), 2027, true, RepeatType::Week, {6}, {}, 0},
        {monthly({1, 15}), 2027, true, RepeatType::Month, {}, {1, 15}, 0},
        {monthly({31}), 2027, true, RepeatType::Month, {}, {31}, 0},
        {yearly(3, 1), 2027, true, RepeatType::Year, {}, {}, 60},
        {yearly(3, 1), 2028, true, RepeatType::Year, {}, {}, 61},
        {yearly(2, 29), 2028, true, RepeatType::Year, {}, {}, 60},
        {yearly(2, 29), 2027, true, RepeatType::Year, {}, {}, 59},
        {yearly(12, 31), 2028, true, RepeatType::Year, {}, {}, 366},
        {of_kind(ScheduleKind::Once), 2027, false, RepeatType::Week, {}, {}, 0},
    };
    for (const auto& c : cases) {
        const std::string name = "kind " + std::to_string(static_cast<int>(c.schedule.kind)) + " in " +
                                 std::to_string(c.year);
        Task expected = made_task();
        expected.is_repeat = c.is_repeat;
        expected.repeat_type = c.repeat_type;
        expected.days_of_week = c.days_of_week;
        expected.days_of_month = c.days_of_month;
        expected.day_of_year = c.day_of_year;
        expected.exec_day = 0;
        if (c.schedule.kind == ScheduleKind::Yearly) expected.yearly_date = YearlyDate{c.schedule.month, c.schedule.day};

        Task task = made_task();
        ASSERT_TRUE(assign_schedule(c.schedule, task, c.year)) << name;
        EXPECT_EQ(task, expected) << name;  // nothing outside the kind's fields changes
        EXPECT_EQ(schedule_of(task, c.year), c.schedule) << name;
    }
}

// The two schedules of the Chinese calendar keep the classic fields of their
// kinds, for readers that know only those, and their own member beside them.
TEST(Schedule, LunarDatesAndOfficialWorkdaysWriteTheirKindsFields) {
    const Schedule lunar{.kind = ScheduleKind::Yearly, .lunar = true, .lunar_month = 8, .lunar_day = 15};
    Task task = made_task();
    task.yearly_date = YearlyDate{1, 1};
    ASSERT_TRUE(assign_schedule(lunar, task, 2027));
    EXPECT_TRUE(task.is_repeat);
    EXPECT_EQ(task.repeat_type, RepeatType::Year);
    EXPECT_TRUE(task.days_of_week.empty());
    EXPECT_TRUE(task.days_of_month.empty());
    EXPECT_EQ(task.exec_day, 0);
    EXPECT_EQ(task.day_of_year, ordinal_day({2027, 9, 15}));
    EXPECT_EQ(task.lunar_date, (LunarDate{8, 15}));
    EXPECT_FALSE(task.yearly_date);
    EXPECT_EQ(schedule_of(task, 2027), lunar);

    const Schedule official{.kind = ScheduleKind::Weekdays, .official = true};
    ASSERT_TRUE(assign_schedule(official, task, 2027));
    EXPECT_EQ(task.days_of_week, kWorkWeek);
    EXPECT_EQ(task.repeat_type, RepeatType::Week);
    EXPECT_EQ(task.day_of_year, 0);
    EXPECT_EQ(task.workday_calendar, WorkdayCalendar::Cn);
    EXPECT_FALSE(task.lunar_date);
    EXPECT_EQ(schedule_of(task, 2027), official);

    // Back to plain kinds, the members go.
    ASSERT_TRUE(assign_schedule(of_kind(ScheduleKind::Weekdays), task, 2027));
    EXPECT_FALSE(task.workday_calendar);
    // Official workdays on other weekdays are no kind of ours: kept as loaded.
    task.workday_calendar = WorkdayCalendar::Cn;
    task.days_of_week = kWholeWeek;
    EXPECT_EQ(schedule_of(task, 2027).kind, ScheduleKind::Custom);
}

TEST(Schedule, OnceKeepsTheRepeatType) {
    Task task = made_task();
    task.repeat_type = RepeatType::Month;
    ASSERT_TRUE(assign_schedule(of_kind(ScheduleKind::Once), task, 2027));
    EXPECT_EQ(task.repeat_type, RepeatType::Month);
    EXPECT_EQ(schedule_of(task, 2027), of_kind(ScheduleKind::Once));
}

TEST(Schedule, ReadingRules) {
    const ByteSet all{0, 1, 2, 3, 4, 5, 6};
    const Schedule daily = of_kind(ScheduleKind::Daily);
    const Schedule custom = of_kind(ScheduleKind::Custom);
    const auto task = scheduled_task;
    const struct {
        const char* name;
        Task task;
        std::int32_t year;
        Schedule expected;
    } cases[] = {
        {"seven weekdays outweigh everything", task(true, Year, all, {3}, 60, 61), 2027, daily},
        {"seven weekdays among others", task(true, Week, {0, 1, 2, 3, 4, 5, 6, 9}, {}, 0, 0), 2027, daily},
        {"seven weekdays without repeat", task(false, Week, all, {}, 0, 0), 2027, custom},
        {"work week", task(true, Week, {0, 1, 2, 3, 4}, {}, 0, 0), 2027, of_kind(ScheduleKind::Weekdays)},
        {"work week with an exec day", task(true, Week, {0, 1, 2, 3, 4}, {}, 0, 5), 2027, custom},
        {"weekly under Month", task(true, Month, {0, 2}, {}, 0, 0), 2027, custom},
        {"weekly and monthly", task(true, Week, {0}, {15}, 0, 0), 2027, custom},
        {"weekday beyond Sunday", task(true, Week, {2, 7}, {}, 0, 0), 2027, custom},
        {"monthly", task(true, Month, {}, {1, 15}, 0, 0), 2027, monthly({1, 15})},
        {"month day 0", task(true, Month, {}, {0, 15}, 0, 0), 2027, custom},
        {"month day 32", task(true, Month, {}, {32}, 0, 0), 2027, custom},
        {"monthly with a yearly ordinal", task(true, Month, {}, {1}, 5, 0), 2027, custom},
        {"ordinal 60 in a common year", task(true, Year, {}, {}, 60, 0), 2027, yearly(3, 1)},
        {"ordinal 60 in a leap year", task(true, Year, {}, {}, 60, 0), 2028, yearly(2, 29)},
        {"ordinal 366 in a leap year", task(true, Year, {}, {}, 366, 0), 2028, yearly(12, 31)},
        {"ordinal 366 in a common year", task(true, Year, {}, {}, 366, 0), 2027, custom},
        {"yearly without an ordinal", task(true, Year, {}, {}, 0, 0), 2027, custom},
        {"nothing repeats", task(false, Year, {}, {}, 0, 0), 2027, of_kind(ScheduleKind::Once)},
        {"not repeating, with an exec day", task(false, Week, {}, {}, 0, 60), 2027, custom},
        {"not repeating, with a yearly ordinal", task(false, Year, {}, {}, 60, 0), 2027, custom},
        {"repeating on nothing", task(true, Week, {}, {}, 0, 0), 2027, custom},
    };
    for (const auto& c : cases) EXPECT_EQ(schedule_of(c.task, c.year), c.expected) << c.name;
}

TEST(Schedule, IncompleteChoicesAndCustomLeaveTheTaskAsItWas) {
    const struct {
        const char* name;
        Schedule schedule;
    } cases[] = {
        {"custom", of_kind(ScheduleKind::Custom)},
        {"week without days", weekly({})},
        {"weekday beyond Sunday", weekly({1, 7})},
        {"month without days", monthly({})},
        {"month day 0", monthly({0})},
        {"month day 32", monthly({1, 32})},
        {"30 February", yearly(2, 30)},
        {"31 April", yearly(4, 31)},
        {"month 13", yearly(13, 1)},
        {"no date", yearly(0, 0)},
    };
    const Task before = made_task();
    for (const auto& c : cases) {
        Task task = before;
        EXPECT_FALSE(is_complete(c.schedule)) << c.name;
        EXPECT_FALSE(assign_schedule(c.schedule, task, 2027)) << c.name;
        EXPECT_EQ(task, before) << c.name;
    }
}

// A yearly date keeps its month and day whatever year it is chosen in; the
// ordinal beside it is that year's, for readers of the classic fields.
TEST(Schedule, AYearlyDateIsKeptAsMonthAndDay) {
    const struct {
        std::uint8_t month, day;
        std::int32_t year;
        std::uint16_t ordinal;
    } cases[] = {
        {3, 1, 2027, 60}, {3, 1, 2028, 61}, {2, 29, 2027, 59}, {2, 29, 2028, 60}, {12, 31, 2027, 365},
        {12, 31, 2028, 366},
    };
    for (const auto& c : cases) {
        Task task = made_task();
        ASSERT_TRUE(assign_schedule(yearly(c.month, c.day), task, c.year));
        EXPECT_EQ(task.yearly_date, (YearlyDate{c.month, c.day}));
        EXPECT_EQ(task.day_of_year, c.ordinal) << int{c.month} << "/" << int{c.day} << " in " << c.year;
        for (const std::int32_t year : {2027, 2028, 2029}) {
            EXPECT_EQ(schedule_of(task, year), yearly(c.month, c.day)) << year;
        }
        // Another kind lets the date go.
        ASSERT_TRUE(assign_schedule(weekly({0}), task, c.year));
        EXPECT_FALSE(task.yearly_date);
    }
}

// ---------------------------------------------------------------- due days

// Every day of 2027 and 2028: a task is due exactly on the days its chosen
// schedule names, and on no other.
TEST(Schedule, EachKindIsDueOnExactlyItsDays) {
    const struct {
        Schedule schedule;
        int days_due;  // over both years, as a cross-check of the rule below
    } cases[] = {
        {of_kind(ScheduleKind::Daily), 731},     {of_kind(ScheduleKind::Weekdays), 521},
        {weekly({0, 2, 4}), 313},                {weekly({6}), 105},
        {monthly({1, 15}), 48},                  {monthly({29, 30, 31}), 7 * 2 + 11 * 2 + 11 * 2 + 1},
        {yearly(3, 1), 2},                       {yearly(12, 31), 2},
        {yearly(2, 29), 2},                      {of_kind(ScheduleKind::Once), 0},
    };
    for (const auto& c : cases) {
        const auto name = "kind " + std::to_string(static_cast<int>(c.schedule.kind));
        Task task = made_task();
        ASSERT_TRUE(assign_schedule(c.schedule, task, 2027)) << name;
        int due = 0;
        for (CivilDate day{2027, 1, 1}; day.year <= 2028; day = add_days(day, 1)) {
            const auto w = weekday_number(day);
            bool expected = false;
            switch (c.schedule.kind) {
                case ScheduleKind::Daily: expected = true; break;
                case ScheduleKind::Weekdays: expected = w < 5; break;
                case ScheduleKind::Weekly: expected = c.schedule.weekdays.contains(w); break;
                case ScheduleKind::Monthly: expected = c.schedule.month_days.contains(day.day); break;
                case ScheduleKind::Yearly: {
                    const bool leap = make_date(day.year, 2, 29).has_value();
                    const bool leap_day_moved = c.schedule.month == 2 && c.schedule.day == 29 && !leap;
                    expected = leap_day_moved ? (day.month == 2 && day.day == 28)
                                              : (day.month == c.schedule.month && day.day == c.schedule.day);
                    break;
                }
                case ScheduleKind::Once:
                case ScheduleKind::Custom: expected = false; break;
            }
            EXPECT_EQ(due_on(task, day), expected) << name << " on " << int{day.month} << "/" << int{day.day};
            due += expected ? 1 : 0;
        }
        EXPECT_EQ(due, c.days_due) << name;
    }
}

// A date chosen in the editor falls on that date in every year, whichever
// year it was chosen in; next_due states where it falls.
TEST(Schedule, YearlyDatesAcrossLeapAndCommonYears) {
    const struct {
        Schedule schedule;
        std::int32_t chosen_in;
        CivilDate from;
        std::optional<CivilDate> next;
    } cases[] = {
        {yearly(3, 1), 2028, {2027, 1, 1}, CivilDate{2027, 3, 1}},
        {yearly(3, 1), 2028, {2027, 3, 3}, CivilDate{2028, 3, 1}},
        {yearly(3, 1), 2027, {2027, 3, 1}, CivilDate{2027, 3, 1}},  // the day itself counts
        {yearly(3, 1), 2027, {2027, 3, 2}, CivilDate{2028, 3, 1}},
        {yearly(3, 1), 2028, {2028, 3, 2}, CivilDate{2029, 3, 1}},
        {yearly(2, 28), 2028, {2027, 3, 1}, CivilDate{2028, 2, 28}},
        {yearly(2, 29), 2028, {2028, 3, 1}, CivilDate{2029, 2, 28}},  // common years: the 28th
        {yearly(2, 29), 2027, {2027, 3, 1}, CivilDate{2028, 2, 29}},
        {yearly(12, 31), 2027, {2028, 1, 1}, CivilDate{2028, 12, 31}},
        {yearly(12, 31), 2028, {2027, 1, 1}, CivilDate{2027, 12, 31}},
        {yearly(12, 31), 2096, {2100, 1, 1}, CivilDate{2100, 12, 31}},  // 2100 is no leap year
        {of_kind(ScheduleKind::Once), 2027, {2027, 1, 1}, std::nullopt},  // never due again
    };
    for (const auto& c : cases) {
        Task task = made_task();
        ASSERT_TRUE(assign_schedule(c.schedule, task, c.chosen_in));
        EXPECT_EQ(next_due(task, c.from, test::kOfficial), c.next)
            << int{c.schedule.month} << "/" << int{c.schedule.day} << " chosen in " << c.chosen_in;
    }
}

TEST(Schedule, NextDueAgreesWithTheDueRule) {
    std::vector<Task> tasks = {
        made_task(),
        scheduled_task(true, Week, {5}, {}, 0, 0),
        scheduled_task(true, Month, {}, {31}, 0, 0),
        scheduled_task(true, Year, {}, {}, 366, 0),
        scheduled_task(false, Week, {0}, {}, 0, 45),    // only its exec day counts
        scheduled_task(true, Month, {6}, {29}, 200, 7),  // custom
        scheduled_task(true, Year, {}, {}, 60, 0),       // an ordinal from an older file
        scheduled_task(false, Week, {}, {}, 0, 366),
    };
    for (const YearlyDate date : {YearlyDate{2, 29}, YearlyDate{12, 31}, YearlyDate{1, 1}, YearlyDate{3, 1}}) {
        Task task = scheduled_task(true, Year, {}, {}, 0, 0);
        task.yearly_date = date;
        tasks.push_back(task);
    }
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        // Walk back from well past 2028 so every answer for 2027 and 2028 is known.
        std::optional<CivilDate> next;
        for (CivilDate day{2030, 12, 31}; day.year >= 2027; day = add_days(day, -1)) {
            if (due_on(tasks[i], day)) next = day;
            if (day.year <= 2028) {
                ASSERT_EQ(next_due(tasks[i], day, test::kOfficial), next) << "task " << i;
            }
        }
    }
}

// ---------------------------------------------------------------- the message

struct ScheduleChosenTest : ::testing::Test {
    FakeServices fake;
    Services services = fake.services();
    Application app = Ready{};

    AppState& state() { return std::get<Ready>(app).state; }

    void ready_with_three() {
        AppState s;
        s.tasks = {made_task(), made_task(), made_task()};
        s.tasks[0].description = "a";
        s.tasks[2].description = "c";
        app = Ready{std::move(s)};
    }
    Effects choose(std::size_t index, Schedule schedule) {
        return update(app, msg::TaskChanged{index, task_msg::ScheduleChosen{schedule}}, services);
    }
};

TEST_F(ScheduleChosenTest, ChangesOnlyThatTaskAndSavesIt) {
    ready_with_three();
    const std::vector<Task> before = state().tasks;

    const Effects effects = choose(1, monthly({1, 15}));

    Task expected = before[1];
    ASSERT_TRUE(assign_schedule(monthly({1, 15}), expected, 2026));
    EXPECT_EQ(state().tasks, (std::vector<Task>{before[0], expected, before[2]}));
    ASSERT_EQ(effects.size(), 1U);
    const auto* save = std::get_if<effect::Save>(&effects[0]);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->snapshot.tasks.at(1), expected);
    EXPECT_TRUE(std::holds_alternative<save_status::Saving>(state().save));

    // While that save runs, a second choice leaves the state dirty for the next one.
    EXPECT_TRUE(choose(0, of_kind(ScheduleKind::Once)).empty());
    EXPECT_TRUE(state().dirty);
    EXPECT_FALSE(state().tasks[0].is_repeat);
}

TEST_F(ScheduleChosenTest, OutOfRangeOrIncompleteChangesNoTaskButStillCounts) {
    ready_with_three();
    const std::vector<Task> before = state().tasks;
    const std::pair<std::size_t, Schedule> cases[] = {
        {3, of_kind(ScheduleKind::Once)},
        {static_cast<std::size_t>(-1), of_kind(ScheduleKind::Daily)},
        {1, weekly({})},
        {1, of_kind(ScheduleKind::Custom)},
    };
    for (const auto& [index, schedule] : cases) {
        const Effects effects = choose(index, schedule);
        EXPECT_EQ(state().tasks, before) << index;
        ASSERT_EQ(effects.size(), 1U) << index;
        EXPECT_TRUE(std::holds_alternative<effect::Save>(effects[0])) << index;
        update(app, msg::Saved{}, services);
    }
}

// ---------------------------------------------------------------- the editor's choice

TEST(ScheduleDraft, StartsFromTheTaskWithTodayForWhatItLacks) {
    const CivilDate today{2026, 12, 17};  // a Thursday
    struct Case {
        const char* name;
        Schedule schedule;
        Schedule expected;
    };
    const Case cases[] = {
        {"daily", of_kind(ScheduleKind::Daily),
         {.kind = ScheduleKind::Daily, .weekdays = {3}, .month_days = {17}, .month = 12, .day = 17,
          .lunar_month = 11, .lunar_day = 9}},
        {"weekly keeps its days", weekly({0, 4}),
         {.kind = ScheduleKind::Weekly, .weekdays = {0, 4}, .month_days = {17}, .month = 12, .day = 17,
          .lunar_month = 11, .lunar_day = 9}},
        {"yearly keeps its date", yearly(2, 29),
         {.kind = ScheduleKind::Yearly, .weekdays = {3}, .month_days = {17}, .month = 2, .day = 29,
          .lunar_month = 11, .lunar_day = 9}},
        {"a lunar date is its own, with today's Gregorian one beside it",
         {.kind = ScheduleKind::Yearly, .lunar = true, .lunar_month = 8, .lunar_day = 15},
         {.kind = ScheduleKind::Yearly, .weekdays = {3}, .month_days = {17}, .month = 12, .day = 17, .lunar = true,
          .lunar_month = 8, .lunar_day = 15}},
        {"法定工作日", {.kind = ScheduleKind::Weekdays, .official = true},
         {.kind = ScheduleKind::Weekdays, .weekdays = {3}, .month_days = {17}, .month = 12, .day = 17,
          .official = true, .lunar_month = 11, .lunar_day = 9}},
    };
    for (const auto& c : cases) {
        Task task = made_task();
        ASSERT_TRUE(assign_schedule(c.schedule, task, 2026)) << c.name;
        EXPECT_EQ(draft_of(task, today), c.expected) << c.name;
    }
}

TEST(ScheduleDraft, EditsChangeTheChoiceAndRefuseWhatCannotBe) {
    namespace e = schedule_edit;
    const Schedule start{.kind = ScheduleKind::Daily, .weekdays = {3}, .month_days = {31}, .month = 1, .day = 31};
    struct Case {
        const char* name;
        ScheduleEdit edit;
        Schedule expected;
    };
    Schedule two_months = start;
    two_months.month = 2;
    two_months.day = 29;  // the 31st moves to the last day February can have
    Schedule april = start;
    april.month = 4;
    april.day = 30;
    Schedule fifteenth = start;
    fifteenth.day = 15;
    const Case cases[] = {
        {"kind", e::ChooseKind{ScheduleKind::Monthly},
         {.kind = ScheduleKind::Monthly, .weekdays = {3}, .month_days = {31}, .month = 1, .day = 31}},
        {"custom cannot be chosen", e::ChooseKind{ScheduleKind::Custom}, start},
        {"weekday on", e::ToggleWeekday{6},
         {.kind = ScheduleKind::Daily, .weekdays = {3, 6}, .month_days = {31}, .month = 1, .day = 31}},
        {"weekday off", e::ToggleWeekday{3},
         {.kind = ScheduleKind::Daily, .weekdays = {}, .month_days = {31}, .month = 1, .day = 31}},
        {"weekday 7", e::ToggleWeekday{7}, start},
        {"month day on", e::ToggleMonthDay{1},
         {.kind = ScheduleKind::Daily, .weekdays = {3}, .month_days = {1, 31}, .month = 1, .day = 31}},
        {"month day 0", e::ToggleMonthDay{0}, start},
        {"month day 32", e::ToggleMonthDay{32}, start},
        {"February", e::SetMonth{2}, two_months},
        {"April", e::SetMonth{4}, april},
        {"month 13", e::SetMonth{13}, start},
        {"month 0", e::SetMonth{0}, start},
        {"day", e::SetDay{15}, fifteenth},
        {"day 32", e::SetDay{32}, start},
        {"day 0", e::SetDay{0}, start},
    };
    for (const auto& c : cases) {
        Schedule draft = start;
        revise(draft, c.edit);
        EXPECT_EQ(draft, c.expected) << c.name;
    }
    Schedule february = two_months;
    revise(february, e::SetDay{30});
    EXPECT_EQ(february.day, 29) << "30 February";

    // The lunar date: any month has a 三十 to choose (it may fall on 廿九).
    Schedule lunar = start;
    revise(lunar, e::SetLunar{true});
    revise(lunar, e::SetLunarMonth{12});
    revise(lunar, e::SetLunarDay{30});
    revise(lunar, e::SetLunarMonth{13});
    revise(lunar, e::SetLunarDay{31});
    revise(lunar, e::SetLunarDay{0});
    EXPECT_TRUE(lunar.lunar);
    EXPECT_EQ(lunar.lunar_month, 12);
    EXPECT_EQ(lunar.lunar_day, 30);
    EXPECT_EQ(lunar.month, start.month) << "the Gregorian date stays for 公历";
    revise(lunar, e::SetOfficial{true});
    EXPECT_TRUE(lunar.official);
}

TEST_F(ScheduleChosenTest, TheOpenEditorKeepsItsChoiceUntilConfirmed) {
    ready_with_three();
    const std::vector<Task> before = state().tasks;
    namespace e = schedule_edit;

    // Edits of the choice change no task and save nothing: nothing saved holds them.
    EXPECT_EQ(update(app, msg::ScheduleEdited{e::ChooseKind{ScheduleKind::Weekly}}, services), Effects{});
    update(app, msg::OpenScheduleEditor{1}, services);
    update(app, msg::Saved{}, services);
    for (const ScheduleEdit edit : {ScheduleEdit{e::ChooseKind{ScheduleKind::Weekly}}, ScheduleEdit{e::ToggleWeekday{0}}}) {
        Changes changes;
        EXPECT_EQ(update(app, msg::ScheduleEdited{edit}, services, changes), Effects{});
        EXPECT_EQ(changes, (Changes{false, {}, {StateField::Screen}}));
    }
    EXPECT_EQ(state().tasks, before);
    EXPECT_FALSE(state().dirty);
    const auto& editor = std::get<screen::ScheduleEditor>(state().screen);
    const Schedule chosen = editor.draft;
    EXPECT_EQ(chosen.kind, ScheduleKind::Weekly);

    // Opening it again on the same task keeps the choice.
    update(app, msg::OpenScheduleEditor{1}, services);
    EXPECT_EQ(std::get<screen::ScheduleEditor>(state().screen).draft, chosen);

    // A week without a day cannot be confirmed; the editor stays open.
    Schedule no_day = chosen;
    for (const std::uint8_t d : {0, 1, 2, 3, 4, 5, 6}) {
        if (no_day.weekdays.contains(d)) update(app, msg::ScheduleEdited{e::ToggleWeekday{d}}, services);
    }
    EXPECT_EQ(update(app, msg::ConfirmSchedule{}, services), Effects{});  // nothing changed, nothing saved
    EXPECT_TRUE(std::holds_alternative<screen::ScheduleEditor>(state().screen));
    EXPECT_EQ(state().tasks, before);

    update(app, msg::ScheduleEdited{e::ToggleWeekday{4}}, services);
    const Effects confirmed = update(app, msg::ConfirmSchedule{}, services);
    EXPECT_TRUE(std::holds_alternative<screen::Main>(state().screen));
    EXPECT_EQ(schedule_of(state().tasks[1], 2026), weekly({4}));
    EXPECT_EQ(state().tasks[0], before[0]);
    EXPECT_EQ(confirmed.front(), Effect{effect::Focus{focus::NewTask{}}});

    // Without an open editor there is nothing to confirm.
    const std::vector<Task> after = state().tasks;
    update(app, msg::ConfirmSchedule{}, services);
    EXPECT_EQ(state().tasks, after);
}

// The editor is opened on one task and hands the keyboard back to that row's
// editor when it closes, by cancelling or by a choice.
TEST_F(ScheduleChosenTest, EditorOpensOnATaskAndClosesBackToItsRow) {
    struct Case {
        const char* name;
        bool editing;
        Message close;
        Effects effects;
        bool changed;
    };
    const Case cases[] = {
        {"cancel", true, msg::CloseScheduleEditor{}, {effect::Focus{focus::TaskEditor{1}}}, false},
        {"choice", true, msg::TaskChanged{1, task_msg::ScheduleChosen{weekly({2})}}, {effect::Focus{focus::TaskEditor{1}}}, true},
        {"custom kept", true, msg::TaskChanged{1, task_msg::ScheduleChosen{of_kind(ScheduleKind::Custom)}},
         {effect::Focus{focus::TaskEditor{1}}}, false},
        {"row no longer editing", false, msg::CloseScheduleEditor{}, {effect::Focus{focus::NewTask{}}}, false},
    };
    const auto without_saves = [](Effects effects) {
        std::erase_if(effects, [](const Effect& e) { return std::holds_alternative<effect::Save>(e); });
        return effects;
    };
    const auto editor_on = [this]() -> std::optional<std::size_t> {
        const auto* editor = std::get_if<screen::ScheduleEditor>(&state().screen);
        return editor != nullptr ? std::optional{editor->task} : std::nullopt;
    };
    for (const auto& c : cases) {
        ready_with_three();
        if (c.editing) update(app, msg::TaskChanged{1, task_msg::Edit{}}, services);
        const std::vector<Task> before = state().tasks;
        const EditingRows editing = state().editing;
        update(app, msg::OpenScheduleEditor{3}, services);  // no such task
        EXPECT_EQ(editor_on(), std::nullopt) << c.name;
        update(app, msg::OpenScheduleEditor{1}, services);
        EXPECT_EQ(editor_on(), 1U) << c.name;

        // A choice for another task leaves the editor open.
        choose(0, of_kind(ScheduleKind::Once));
        EXPECT_EQ(editor_on(), 1U) << c.name;

        EXPECT_EQ(without_saves(update(app, c.close, services)), c.effects) << c.name;
        EXPECT_EQ(editor_on(), std::nullopt) << c.name;
        EXPECT_TRUE(std::holds_alternative<screen::Main>(state().screen)) << c.name;
        EXPECT_EQ(state().tasks[1] != before[1], c.changed) << c.name;
        EXPECT_EQ(state().editing, editing) << c.name;
        // Closing again does nothing more.
        EXPECT_EQ(without_saves(update(app, msg::CloseScheduleEditor{}, services)), Effects{}) << c.name;
    }
}

TEST_F(ScheduleChosenTest, YearlyDateTakesTheOrdinalOfTheCurrentYear) {
    // 16:30 UTC on 31 December 2027 is already 2028 at UTC+08:00.
    const std::pair<UtcInstant, std::uint16_t> cases[] = {
        {utc(2027, 6, 1), 60}, {utc(2028, 6, 1), 61}, {utc(2027, 12, 31, 16, 30), 61}};
    for (const auto& [now, ordinal] : cases) {
        ready_with_three();
        fake.now = now;
        choose(2, yearly(3, 1));
        EXPECT_EQ(state().tasks[2].day_of_year, ordinal);
    }
}

}  // namespace
}  // namespace nabri
