/*
 * Drives the application's update function through startup and window messages, then checks the
 * resulting state, the effects it returns and the fields it marks as changed. Each test gets a
 * fresh fixture whose application begins in Loading; start moves it to Ready with a Loaded
 * message, and send delivers what follows. Effects are only compared as values here, so no
 * settings are written and no note is shown.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/app.hpp"
#include "fixtures.hpp"

namespace nabri {
namespace {

using test::FakeServices;
using test::task_named;

// Looks for an effect by type alone, ignoring its contents and any other effects beside it.
template <class E>
bool has(const Effects& effects) {
    return std::any_of(effects.begin(), effects.end(), [](const Effect& e) { return std::holds_alternative<E>(e); });
}

struct WindowSettingsTest : ::testing::Test {
    FakeServices fake;
    Services services = fake.services();
    Application app = Loading{};
    Changes changes;

    // Leaves app as it finds it, so a test that starts a second time must first put Loading back.
    // The saved list is stamped with the fake clock's time.
    Effects start(StartupEnvironment environment, std::vector<Task> tasks = {task_named("吃药")}) {
        SavedState saved;
        saved.timestamp = app_now(fake.now);
        saved.tasks = std::move(tasks);
        return update(app, msg::Loaded{saved, std::move(environment)}, services, changes);
    }
    // Valid only once start has brought app to Ready; std::get throws while it is still Loading.
    AppState& state() { return std::get<Ready>(app).state; }
    Effects send(Message message) { return update(app, std::move(message), services, changes); }
};

TEST_F(WindowSettingsTest, ClosingToTheTrayFollowsTheChoiceAndOtherwiseTheReminders) {
    // Unchosen, it is on once a task has a reminder switched on.
    struct Case {
        std::optional<bool> chosen;
        bool reminded;
        bool closes;
    };
    for (const Case& c : {Case{std::nullopt, false, false}, Case{std::nullopt, true, true}, Case{true, false, true},
                          Case{false, true, false}}) {
        app = Loading{};
        StartupEnvironment environment;
        environment.window.close_to_tray = c.chosen;
        start(environment);
        auto& tasks = std::get<Ready>(app).state.tasks;
        tasks = {task_named("交周报"), task_named("吃药")};
        // The reminder sits on the second task, so looking at the first alone would fail the
        // second case: unchosen and reminded must give true. In the last case an explicit false
        // wins over the same reminder.
        tasks[1].reminder = c.reminded;
        EXPECT_EQ(closes_to_tray(state()), c.closes);
    }
    EXPECT_FALSE(any_reminder({task_named("交周报"), task_named("给妈妈打电话", true)}));
}

TEST_F(WindowSettingsTest, TheStartTakesTheSettingsAndWhatTheSystemSays) {
    StartupEnvironment environment;
    environment.window = WindowSettings{true, true};
    environment.start_with_computer = true;
    start(environment);
    EXPECT_EQ(state().window, (WindowSettings{true, true}));
    EXPECT_TRUE(state().start_with_computer);
}

TEST_F(WindowSettingsTest, ChoosingKeepsTheSettingBesideTheListNotInIt) {
    start({});
    // Cleared after the load so that the check below can only be tripped by the choice itself.
    state().dirty = false;
    const Effects effects = send(msg::CloseToTrayChosen{true});
    EXPECT_TRUE(closes_to_tray(state()));
    EXPECT_TRUE(changes.fields.has(StateField::Window));
    EXPECT_EQ(effects, (Effects{effect::SaveWindowSettings{WindowSettings{true, false}}}));
    EXPECT_FALSE(state().dirty);

    // Off by choice stays off, whatever the tasks hold.
    EXPECT_EQ(send(msg::CloseToTrayChosen{false}), (Effects{effect::SaveWindowSettings{WindowSettings{false, false}}}));
    EXPECT_EQ(state().window.close_to_tray, std::optional<bool>{false});
}

TEST_F(WindowSettingsTest, TheNoteAfterTheFirstHideIsRecordedBeforeItShowsAndShownOnce) {
    start({});
    const Effects first = send(msg::WindowHidden{});
    // The order counts in this comparison: the save carrying tray_note_shown = true comes before
    // the note. close_to_tray stays nullopt, so hiding the window does not count as a choice.
    EXPECT_EQ(first, (Effects{effect::SaveWindowSettings{WindowSettings{std::nullopt, true}}, effect::ShowTrayNote{}}));
    EXPECT_TRUE(send(msg::WindowHidden{}).empty());

    // Shown in an earlier run: never again.
    app = Loading{};
    StartupEnvironment environment;
    environment.window.tray_note_shown = true;
    start(environment);
    EXPECT_FALSE(has<effect::ShowTrayNote>(send(msg::WindowHidden{})));
}

TEST_F(WindowSettingsTest, StartingWithTheComputerShowsWhatTheSystemSaysAfterTheAsk) {
    start({});
    const Effects asked = send(msg::StartWithComputerChosen{true});
    EXPECT_EQ(asked, (Effects{effect::SetStartWithComputer{true}}));
    // Not yet: the system may refuse, or Task Manager may have the entry off.
    EXPECT_FALSE(state().start_with_computer);
    // The system's answer sets the state and asks for nothing more.
    EXPECT_TRUE(send(msg::StartWithComputerRead{true}).empty());
    EXPECT_TRUE(state().start_with_computer);
    EXPECT_TRUE(changes.fields.has(StateField::Window));
    EXPECT_FALSE(state().dirty);
}

TEST_F(WindowSettingsTest, BeforeTheLoadNothingChanges) {
    EXPECT_FALSE(has<effect::SaveWindowSettings>(send(msg::CloseToTrayChosen{true})));
    EXPECT_FALSE(has<effect::ShowTrayNote>(send(msg::WindowHidden{})));
    // Still Loading, so neither message stood in for the load.
    EXPECT_TRUE(std::holds_alternative<Loading>(app));
}

}  // namespace
}  // namespace nabri
