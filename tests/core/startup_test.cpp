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
        const Effects effects = update(app, msg::Loaded{error, {"/work/image/", {}}}, fake.services());
        EXPECT_EQ(effects, Effects{effect::Focus{"new-task"}});

        AppState expected;
        expected.image_dir = "/work/image/";
        expected.start_month = 12;
        expected.start_day = 14;
        EXPECT_EQ(std::get<Ready>(app).state, expected);
    }
}

TEST(Startup, RestoresTheSavedStateAndKeepsTheStartDate) {
    FakeServices fake;
    fake.now = utc(2026, 12, 14, 16, 30);  // already 15 December at UTC+08:00
    SavedState saved = saved_on(plus8({2026, 12, 15}, 0, 10), {task_named("a", true), task_named("b")});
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
    EXPECT_FALSE(state.saving);
    EXPECT_EQ(state.theme_options, kAllThemes);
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
    const Effects effects = update(app, msg::Loaded{too_large, {"", {"没有找到home root dir."}}}, fake.services());
    const Effects expected{effect::ReportProblem{"/d/nabri.json: larger than 1 GiB"},
                           effect::ReportProblem{"没有找到home root dir."}, effect::Focus{"new-task"}};
    EXPECT_EQ(effects, expected);
    ASSERT_TRUE(std::holds_alternative<Ready>(app));
    EXPECT_TRUE(std::get<Ready>(app).state.image_dir.empty());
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
