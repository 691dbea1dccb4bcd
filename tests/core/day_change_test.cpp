#include <gtest/gtest.h>

#include <vector>

#include "core/app.hpp"
#include "core/lunar.hpp"
#include "fixtures.hpp"

namespace nabri {
namespace {

using test::FakeServices;
using test::utc;

// The window is left open: the clock is read now and then, and a new day
// re-opens what a start on that day would.
struct DayChange : ::testing::Test {
    FakeServices fake;
    Application app = Loading{};

    AppState& state() { return std::get<Ready>(app).state; }

    Task daily(const char* description, std::uint8_t id) {
        Task t;
        t.id.bytes[0] = id;
        t.description = description;
        t.completed = true;
        t.days_of_week = {0, 1, 2, 3, 4, 5, 6};
        return t;
    }

    // Started at `started` over a list saved that same day; no save runs afterwards.
    void start(UtcInstant started, std::vector<Task> tasks) {
        fake.now = started;
        SavedState saved;
        saved.timestamp = app_now(started);
        saved.tasks = std::move(tasks);
        update(app, msg::Loaded{saved, {}}, fake.services());
        ASSERT_EQ(state().save, SaveStatus{save_status::Idle{}});
    }

    Effects check_at(UtcInstant now, Changes& changes) {
        fake.now = now;
        return update(app, msg::ClockChecked{now}, fake.services(), changes);
    }
    Effects check_at(UtcInstant now) {
        Changes changes;
        return check_at(now, changes);
    }
};

TEST_F(DayChange, MidnightReopensTheDueTasksAndSavesThem) {
    Task weekly_on_tuesday = daily("tuesday", 2);
    weekly_on_tuesday.days_of_week = {1};
    start(utc(2026, 12, 14, 15, 59, 40), {daily("daily", 1), weekly_on_tuesday});  // Mon 23:59:40 at +08:00

    EXPECT_TRUE(check_at(utc(2026, 12, 14, 15, 59, 59)).empty());  // still Monday: nothing, no save
    EXPECT_FALSE(state().dirty);

    Changes changes;
    const Effects effects = check_at(utc(2026, 12, 14, 16, 0, 30), changes);  // Tuesday 00:00:30
    EXPECT_FALSE(state().tasks[0].completed);
    EXPECT_FALSE(state().tasks[1].completed);
    EXPECT_EQ(state().today, (CivilDate{2026, 12, 15}));
    EXPECT_EQ(changes.rows, (std::vector<RowChange>{RowChange::changed(0, {TaskField::Completed}),
                                                    RowChange::changed(1, {TaskField::Completed})}));
    ASSERT_EQ(effects.size(), 1U);
    const auto* save = std::get_if<effect::Save>(&effects[0]);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->snapshot.tasks, state().tasks);
    EXPECT_EQ(save->snapshot.timestamp.date, (CivilDate{2026, 12, 15}));

    // Ticked again that day, it stays ticked at the next checks of the day.
    update(app, msg::TaskChanged{0, task_msg::CompletionToggled{true}}, fake.services());
    check_at(utc(2026, 12, 15, 15, 0));
    EXPECT_TRUE(state().tasks[0].completed);
}

// After sleep the check finds several days gone at once; each of them counts.
TEST_F(DayChange, DaysSleptThroughCountLikeDaysClosed) {
    Task monthly_on_16th = daily("16th", 2);
    monthly_on_16th.days_of_week = {};
    monthly_on_16th.days_of_month = {16};
    Task sunday = daily("sunday", 3);
    sunday.days_of_week = {6};
    start(utc(2026, 12, 14, 4), {monthly_on_16th, sunday});  // Monday

    check_at(utc(2026, 12, 17, 4));  // Thursday: the 16th passed in its sleep
    EXPECT_FALSE(state().tasks[0].completed);
    EXPECT_TRUE(state().tasks[1].completed);
}

TEST_F(DayChange, TheClockSetBackChangesNothing) {
    start(utc(2026, 12, 14, 4), {daily("daily", 1)});
    Changes changes;
    EXPECT_TRUE(check_at(utc(2026, 12, 10, 4), changes).empty());
    EXPECT_TRUE(state().tasks[0].completed);
    EXPECT_EQ(state().today, (CivilDate{2026, 12, 14}));
    EXPECT_TRUE(changes.rows.empty());
    // Set right again, the day it was set back from is not a new one.
    EXPECT_TRUE(check_at(utc(2026, 12, 14, 5)).empty());
    EXPECT_TRUE(state().tasks[0].completed);
}

TEST_F(DayChange, AnEditorStaysOpenAndNewTasksKeepTheStartDate) {
    start(utc(2026, 12, 14, 15, 59), {daily("daily", 1)});
    update(app, msg::TaskChanged{0, task_msg::Edit{}}, fake.services());
    update(app, msg::TaskChanged{0, task_msg::DescriptionEdited{"half typ"}}, fake.services());

    check_at(utc(2026, 12, 14, 16, 1));
    EXPECT_TRUE(state().editing.contains(0));
    EXPECT_EQ(state().tasks[0].description, "half typ");
    EXPECT_FALSE(state().tasks[0].completed);

    update(app, msg::InputChanged{"new"}, fake.services());
    update(app, msg::CreateTask{}, fake.services());
    EXPECT_EQ(state().tasks[1].days_of_month, ByteSet{14});  // the start date's day
    EXPECT_EQ(state().start_day, 14);
}

// A yearly date names this year's ordinal for readers of the classic fields.
TEST_F(DayChange, TheNewYearMovesYearlyDatesToThatYearsOrdinal) {
    Task birthday = daily("birthday", 4);
    birthday.days_of_week = {};
    birthday.repeat_type = RepeatType::Year;
    birthday.yearly_date = YearlyDate{3, 1};
    birthday.day_of_year = 60;
    Task saturdays_too = birthday;
    saturdays_too.id.bytes[0] = 5;
    saturdays_too.days_of_week = {5};  // 1 January 2028 is a Saturday
    start(utc(2027, 12, 31, 12), {birthday, daily("daily", 6), saturdays_too});  // 20:00 on 31 December 2027

    Changes changes;
    const Effects effects = check_at(utc(2027, 12, 31, 16, 0, 10), changes);
    EXPECT_EQ(state().tasks[0].day_of_year, 61);  // 1 March 2028
    EXPECT_TRUE(state().tasks[0].completed);
    EXPECT_EQ(changes.rows, (std::vector<RowChange>{
                                RowChange::changed(0, {TaskField::Schedule}),
                                RowChange::changed(1, {TaskField::Completed}),
                                RowChange::changed(2, {TaskField::Completed, TaskField::Schedule}),
                            }));
    ASSERT_EQ(effects.size(), 1U);
    EXPECT_TRUE(std::holds_alternative<effect::Save>(effects[0]));
}

// So does a lunar date: 八月十五 falls on another day each year.
TEST_F(DayChange, TheNewYearMovesLunarDatesToThatYearsOrdinal) {
    Task mid_autumn = daily("中秋", 7);
    mid_autumn.days_of_week = {};
    mid_autumn.repeat_type = RepeatType::Year;
    mid_autumn.lunar_date = LunarDate{8, 15};
    mid_autumn.day_of_year = ordinal_day({2027, 9, 15});
    start(utc(2027, 12, 31, 12), {mid_autumn});

    Changes changes;
    const Effects effects = check_at(utc(2027, 12, 31, 16, 0, 10), changes);
    EXPECT_EQ(state().tasks[0].day_of_year, ordinal_day(*date_in_lunar_year({8, 15}, 2028)));
    EXPECT_EQ(changes.rows, (std::vector<RowChange>{RowChange::changed(0, {TaskField::Schedule})}));
    ASSERT_EQ(effects.size(), 1U);
    EXPECT_TRUE(std::holds_alternative<effect::Save>(effects[0]));
}

TEST_F(DayChange, NothingBeforeTheLoad) {
    EXPECT_EQ(update(app, msg::ClockChecked{utc(2026, 12, 20)}, fake.services()), Effects{effect::Focus{focus::NewTask{}}});
    EXPECT_TRUE(std::holds_alternative<Loading>(app));
}

}  // namespace
}  // namespace nabri
