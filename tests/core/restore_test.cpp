// The copies in the theme dialog, restoring one, and the notice after a save
// found the file changed by another program.

#include <gtest/gtest.h>

#include "core/app.hpp"
#include "fixtures.hpp"

namespace nabri {
namespace {

using test::FakeServices;
using test::task_named;

std::size_t save_count(const Effects& effects) {
    return static_cast<std::size_t>(std::count_if(effects.begin(), effects.end(), [](const Effect& e) {
        return std::holds_alternative<effect::Save>(e);
    }));
}

BackupSummary copy(const char* path, std::optional<TaskCounts> counts) {
    Backup backup;
    backup.path = path;
    return {backup, counts};
}

struct RestoreTest : ::testing::Test {
    FakeServices fake;
    Services services = fake.services();
    Application app = Ready{};

    RestoreTest() {
        AppState& s = state();
        s.tasks = {task_named("now 1"), task_named("now 2")};
        s.today = {2026, 12, 14};
        s.input_value = "typing";
    }
    AppState& state() { return std::get<Ready>(app).state; }
    screen::Theme* dialog() { return std::get_if<screen::Theme>(&state().screen); }

    // Sends a message; the save it starts ends at once.
    Effects send(Message m) {
        Effects effects = update(app, std::move(m), services);
        update(app, msg::Saved{}, services);
        return effects;
    }
};

TEST_F(RestoreTest, AChosenCopyIsAskedAboutThenReplacesTheListAsTheStartWouldShowIt) {
    Effects effects = send(msg::OpenThemeDialog{});
    EXPECT_NE(std::find(effects.begin(), effects.end(), Effect{effect::ListBackups{}}), effects.end());
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->backups, std::nullopt);  // being read

    const std::vector<BackupSummary> listed{copy("/b/2", TaskCounts{2, 1}), copy("/b/1", std::nullopt)};
    EXPECT_EQ(save_count(update(app, msg::BackupsListed{listed}, services)), 0U);
    EXPECT_EQ(dialog()->backups, listed);

    // One that cannot be read cannot be chosen; a question can be taken back.
    update(app, msg::RestoreBackup{1}, services);
    update(app, msg::RestoreBackup{7}, services);
    EXPECT_EQ(dialog()->confirming, std::nullopt);
    EXPECT_EQ(save_count(update(app, msg::RestoreBackup{0}, services)), 0U);
    EXPECT_EQ(dialog()->confirming, 0U);
    update(app, msg::CancelRestore{}, services);
    EXPECT_EQ(dialog()->confirming, std::nullopt);

    update(app, msg::RestoreBackup{0}, services);
    effects = update(app, msg::ConfirmRestore{}, services);
    ASSERT_EQ(effects.size(), 1U);
    const auto* restore = std::get_if<effect::Restore>(&effects[0]);
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->copy, "/b/2");
    EXPECT_EQ(restore->current, snapshot_of(state(), fake.now));  // the list as it is, unsaved changes and all
    EXPECT_TRUE(dialog()->restoring);
    EXPECT_EQ(update(app, msg::ConfirmRestore{}, services), Effects{});  // once

    // A copy from a week ago: the daily task ticked then is due again today.
    SavedState old;
    old.timestamp.date = {2026, 12, 7};
    old.tasks = {task_named("old done", true), task_named("old open")};
    old.tasks[0].days_of_week = kWholeWeek;
    old.tasks[1].id.bytes[0] = 1;
    state().editing.add(1);
    Changes changes;
    effects = update(app, msg::Restored{old}, services, changes);
    EXPECT_TRUE(changes.replaced);
    EXPECT_EQ(save_count(effects), 1U);
    EXPECT_NE(std::find(effects.begin(), effects.end(), Effect{effect::Focus{focus::NewTask{}}}), effects.end());
    ASSERT_EQ(state().tasks.size(), 2U);
    EXPECT_EQ(state().tasks[0].description, "old done");
    EXPECT_FALSE(state().tasks[0].completed);
    EXPECT_TRUE(state().editing.empty());
    EXPECT_TRUE(std::holds_alternative<screen::Main>(state().screen));
    EXPECT_EQ(state().input_value, "typing");  // what is being typed is not the list
}

TEST_F(RestoreTest, AFailedRestoreSaysWhyAndListsTheCopiesAgain) {
    send(msg::OpenThemeDialog{});
    update(app, msg::BackupsListed{{copy("/b/gone", TaskCounts{1, 1})}}, services);
    update(app, msg::RestoreBackup{0}, services);
    update(app, msg::ConfirmRestore{}, services);
    const std::vector<Task> before = state().tasks;

    const Effects effects = update(app, msg::Restored{LoadError{LoadError::File, "No such file or directory"}}, services);
    EXPECT_EQ(effects, Effects{effect::ListBackups{}});
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->problem, "No such file or directory");
    EXPECT_FALSE(dialog()->restoring);
    EXPECT_EQ(dialog()->backups, std::nullopt);
    EXPECT_EQ(state().tasks, before);
    EXPECT_FALSE(state().dirty);
}

TEST_F(RestoreTest, TheOutsideChangeNoticeStaysUntilTheCopiesAreOpened) {
    update(app, msg::InputChanged{"x"}, services);
    Changes changes;
    update(app, msg::Saved{std::nullopt, true}, services, changes);
    EXPECT_TRUE(state().outside_kept);
    EXPECT_TRUE(changes.fields.has(StateField::OutsideKept));
    EXPECT_FALSE(state().dirty);
    send(msg::FilterChanged{Filter::Active});
    EXPECT_TRUE(state().outside_kept);
    send(msg::OpenThemeDialog{});
    EXPECT_FALSE(state().outside_kept);
}

}  // namespace
}  // namespace nabri
