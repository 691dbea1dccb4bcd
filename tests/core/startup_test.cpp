#include <gtest/gtest.h>

#include "core/app.hpp"
#include "fixtures.hpp"

namespace nabri {
namespace {

using test::FakeServices;
using test::task_named;
using test::utc;

Task daily_completed(std::string description) {
    Task t = task_named(std::move(description), true);
    t.days_of_week = {0, 1, 2, 3, 4, 5, 6};
    t.exec_day = 1;
    t.day_of_year = 1;
    return t;
}

SavedState saved_on(OffsetDateTime when, std::vector<Task> tasks) {
    SavedState s;
    s.timestamp = when;
    s.tasks = std::move(tasks);
    return s;
}

OffsetDateTime plus8(CivilDate date, std::uint8_t hour, std::uint8_t minute) {
    return {date, {hour, minute, 0, 0}, 8 * 3600};
}

TEST(Startup, FailedLoadGivesTheEmptyState) {
    for (const auto error : {LoadError::File, LoadError::Format}) {
        FakeServices fake;
        Application app = Loading{};
        const Effects effects = update(app, msg::Loaded{error, {"/work/image/", {}, {}}}, fake.services());
        EXPECT_EQ(effects, Effects{effect::Focus{focus::NewTask{}}});

        AppState expected;
        expected.image_dir = "/work/image/";
        expected.start_month = 12;
        expected.start_day = 14;
        expected.today = {2026, 12, 14};
        EXPECT_EQ(std::get<Ready>(app).state, expected);
    }
}

TEST(Startup, RestoresTheSavedStateAndKeepsTheStartDate) {
    FakeServices fake;
    fake.now = utc(2026, 12, 14, 16, 30);  // already 15 December at UTC+08:00
    SavedState saved = saved_on(plus8({2026, 12, 15}, 0, 10), {task_named("a", true), task_named("b")});
    saved.tasks[0].id.bytes[0] = 1;
    saved.tasks[1].id.bytes[0] = 2;
    saved.filter = Filter::Completed;
    saved.selected_theme = AppTheme::Dark;
    saved.input_value = "draft";

    Application app = Loading{};
    update(app, msg::Loaded{saved, {}}, fake.services());
    const auto& state = std::get<Ready>(app).state;
    EXPECT_EQ(state.start_month, 12);
    EXPECT_EQ(state.start_day, 15);
    EXPECT_EQ(state.filter, Filter::Completed);
    EXPECT_EQ(state.selected_theme, AppTheme::Dark);
    EXPECT_EQ(state.input_value, "draft");
    EXPECT_EQ(state.tasks, saved.tasks);
    EXPECT_FALSE(state.dirty);
    EXPECT_EQ(state.save, SaveStatus{save_status::Idle{}});
    EXPECT_EQ(state.screen, Screen{screen::Main{}});
}

struct ResetOnStartCase {
    const char* name;
    OffsetDateTime saved_at;
    UtcInstant started_at;
    bool reopened;
};

TEST(Startup, ReopensDueTasksOnlyAfterAnEarlierDay) {
    const ResetOnStartCase cases[] = {
        {"yesterday", plus8({2026, 12, 13}, 12, 0), utc(2026, 12, 14, 4), true},
        {"23:30 then 00:10", plus8({2026, 12, 13}, 23, 30), utc(2026, 12, 13, 16, 10), true},
        {"same day", plus8({2026, 12, 14}, 8, 0), utc(2026, 12, 14, 4), false},
        {"clock set back", plus8({2026, 12, 15}, 8, 0), utc(2026, 12, 14, 4), false},
        // The saved date is read in the offset the timestamp carries: 16:30Z is
        // the 13th there even though it is the 14th at UTC+08:00.
        {"zulu timestamp", {{2026, 12, 13}, {16, 30, 0, 0}, 0}, utc(2026, 12, 14, 4), true},
        {"zulu same day", {{2026, 12, 14}, {1, 0, 0, 0}, 0}, utc(2026, 12, 14, 4), false},
    };
    for (const auto& c : cases) {
        FakeServices fake;
        fake.now = c.started_at;
        Application app = Loading{};
        update(app, msg::Loaded{saved_on(c.saved_at, {daily_completed("a")}), {}}, fake.services());
        EXPECT_EQ(std::get<Ready>(app).state.tasks[0].completed, !c.reopened) << c.name;
    }
}

// What the start changes reaches the disk at once: a person who only looks
// and closes must not find the task ticked again at the next start.
TEST(Startup, WhatTheStartChangedIsSavedAtOnce) {
    FakeServices fake;  // Monday 14 December 2026
    Task yearly = task_named("yearly", false);
    yearly.id.bytes[0] = 9;
    yearly.is_repeat = true;
    yearly.repeat_type = RepeatType::Year;
    yearly.yearly_date = YearlyDate{3, 1};
    yearly.day_of_year = 61;  // chosen in 2028; this year's is 60
    Task weekly = daily_completed("weekly");
    weekly.id.bytes[0] = 8;
    weekly.days_of_week = {3};  // Thursday: not due since Sunday

    const struct {
        const char* name;
        SavedState saved;
        bool saves;
    } cases[] = {
        {"a task re-opened", saved_on(plus8({2026, 12, 13}, 12, 0), {daily_completed("a")}), true},
        {"nothing due", saved_on(plus8({2026, 12, 13}, 12, 0), {weekly}), false},
        {"same day", saved_on(plus8({2026, 12, 14}, 8, 0), {daily_completed("a")}), false},
        {"a yearly date moved to this year", saved_on(plus8({2026, 12, 14}, 8, 0), {yearly}), true},
    };
    for (const auto& c : cases) {
        Application app = Loading{};
        const Effects effects = update(app, msg::Loaded{c.saved, {}}, fake.services());
        const auto& state = std::get<Ready>(app).state;
        const auto* save = std::get_if<effect::Save>(&effects.back());
        ASSERT_EQ(save != nullptr, c.saves) << c.name;
        EXPECT_EQ(std::holds_alternative<save_status::Saving>(state.save), c.saves) << c.name;
        EXPECT_FALSE(state.dirty) << c.name;
        if (save != nullptr) {
            EXPECT_EQ(save->snapshot.tasks, state.tasks) << c.name;
        }
    }
    Application app = Loading{};
    update(app, msg::Loaded{saved_on(plus8({2026, 12, 14}, 8, 0), {yearly}), {}}, fake.services());
    EXPECT_EQ(std::get<Ready>(app).state.tasks[0].day_of_year, ordinal_day({2026, 3, 1}));
}

// A hand-edited or merged file may repeat ids; ids key the rows, so each
// later task with a taken id gets a fresh one and one line says so.
TEST(Startup, RepeatedIdsAreRenewedForTheLaterTasks) {
    FakeServices fake;
    fake.next_id = 7;
    std::vector<Task> tasks{task_named("a"), task_named("b"), task_named("c"), task_named("d")};
    tasks[0].id.bytes[15] = 7;  // the first fresh id the fake would give
    tasks[1].id.bytes[15] = 1;
    tasks[2].id.bytes[15] = 7;
    tasks[3].id.bytes[15] = 1;
    Application app = Loading{};
    const Effects effects = update(app, msg::Loaded{saved_on(plus8({2026, 12, 14}, 8, 0), tasks), {}}, fake.services());
    const auto& got = std::get<Ready>(app).state.tasks;
    EXPECT_EQ(got[0].id, tasks[0].id);
    EXPECT_EQ(got[1].id, tasks[1].id);
    EXPECT_NE(got[2].id, got[0].id);
    EXPECT_NE(got[3].id, got[1].id);
    EXPECT_NE(got[2].id, got[3].id);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].description, tasks[i].description);

    ASSERT_EQ(effects.size(), 3U);
    const auto* line = std::get_if<effect::ReportProblem>(&effects[0]);
    ASSERT_NE(line, nullptr);
    EXPECT_NE(line->text.find("new ids"), std::string::npos) << line->text;
    EXPECT_EQ(effects[1], Effect{effect::Focus{focus::NewTask{}}});
    EXPECT_TRUE(std::holds_alternative<effect::Save>(effects[2]));
}

TEST(Startup, RestartingTheSameDayGivesTheSameResult) {
    FakeServices fake;
    const SavedState saved = saved_on(plus8({2026, 12, 13}, 12, 0), {daily_completed("a")});
    Application first = Loading{};
    Application second = Loading{};
    update(first, msg::Loaded{saved, {}}, fake.services());
    update(second, msg::Loaded{saved, {}}, fake.services());
    EXPECT_EQ(first, second);
    EXPECT_FALSE(std::get<Ready>(first).state.tasks[0].completed);
}

// A failed load with a reason (anything but a first start) and problems with
// the environment are each reported in one line; start-up goes on.
TEST(Startup, EnvironmentProblemsAreReportedAndStartupGoesOn) {
    FakeServices fake;
    Application app = Loading{};
    const LoadError too_large{LoadError::File, "/d/nabri.json: larger than 1 GiB"};
    const Effects effects = update(app, msg::Loaded{too_large, {"", {"没有找到home root dir."}, {}}}, fake.services());
    const Effects expected{effect::ReportProblem{"/d/nabri.json: larger than 1 GiB"},
                           effect::ReportProblem{"没有找到home root dir."}, effect::Focus{focus::NewTask{}}};
    EXPECT_EQ(effects, expected);
    ASSERT_TRUE(std::holds_alternative<Ready>(app));
    EXPECT_TRUE(std::get<Ready>(app).state.image_dir.empty());
}

// The years a user added come in with the environment, beside the bundled ones.
TEST(Startup, AddedOfficialYearsJoinTheBundledOnes) {
    FakeServices fake;
    fake.now = utc(2026, 12, 31, 16, 30);  // Friday 1 January 2027 at UTC+08:00
    Task official = daily_completed("法定工作日");
    official.days_of_week = kWorkWeek;
    official.exec_day = 0;
    official.day_of_year = 0;
    official.workday_calendar = WorkdayCalendar::Cn;
    const SavedState saved = saved_on(plus8({2026, 12, 31}, 20, 0), {official});

    Application plain = Loading{};
    update(plain, msg::Loaded{saved, {}}, fake.services());
    EXPECT_FALSE(std::get<Ready>(plain).state.tasks[0].completed) << "2027 unknown: a Friday is worked";

    StartupEnvironment environment;
    environment.official_years[2027] = OfficialYear{{{{2027, 1, 1}, {2027, 1, 1}}}, {}};
    Application added = Loading{};
    update(added, msg::Loaded{saved, environment}, fake.services());
    const AppState& state = std::get<Ready>(added).state;
    EXPECT_TRUE(state.tasks[0].completed) << "元旦 2027 as added";
    EXPECT_TRUE(state.official->covers(2026));
    EXPECT_TRUE(state.official->covers(2027));
}

TEST(Startup, InputBeforeLoadIsNotReflected) {
    FakeServices fake;
    Application app = Loading{};
    update(app, msg::InputChanged{"lost"}, fake.services());
    update(app, msg::FilterChanged{Filter::Active}, fake.services());
    update(app, msg::Loaded{saved_on(plus8({2026, 12, 14}, 1, 0), {}), {}}, fake.services());
    EXPECT_EQ(std::get<Ready>(app).state.input_value, "");
    EXPECT_EQ(std::get<Ready>(app).state.filter, Filter::All);
}

}  // namespace
}  // namespace nabri
