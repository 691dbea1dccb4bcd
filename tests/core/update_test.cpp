#include <gtest/gtest.h>

#include "core/app.hpp"
#include "fixtures.hpp"

namespace nabri {
namespace {

using test::FakeServices;
using test::task_named;
using test::utc;

// A ready application with no save in flight.
struct UpdateTest : ::testing::Test {
    FakeServices fake;
    Services services = fake.services();
    Application app = Ready{};

    AppState& state() { return std::get<Ready>(app).state; }
    bool saving() { return std::holds_alternative<save_status::Saving>(state().save); }
    std::optional<std::string> save_error() {
        const SaveFailure* failure = failure_of(state().save);
        return failure != nullptr ? std::optional{failure->reason} : std::nullopt;
    }

    void ready_with(std::vector<Task> tasks) {
        AppState s;
        s.tasks = std::move(tasks);
        s.start_month = 12;
        s.start_day = 14;
        s.today = app_now(fake.now).date;
        app = Ready{std::move(s)};
    }

    // Sends a message and returns its effects minus the save request.
    Effects send(Message m) {
        Effects effects = update(app, std::move(m), services);
        std::erase_if(effects, [](const Effect& e) { return std::holds_alternative<effect::Save>(e); });
        update(app, msg::Saved{}, services);  // finish any save so the next message starts one again
        return effects;
    }

    std::vector<std::string> descriptions() {
        std::vector<std::string> out;
        for (const auto& t : state().tasks) out.push_back(t.description);
        return out;
    }
};

const Effects kFocusNewTask{effect::Focus{focus::NewTask{}}};

TEST_F(UpdateTest, CreateTaskAppendsTheDefaultDailySchedule) {
    ready_with({task_named("first")});
    send(msg::InputChanged{"交水电费"});
    EXPECT_EQ(send(msg::CreateTask{}), kFocusNewTask);

    ASSERT_EQ(state().tasks.size(), 2U);
    const Task& t = state().tasks.back();
    EXPECT_EQ(t.description, "交水电费");
    EXPECT_EQ(t.id.bytes[15], 1);
    EXPECT_FALSE(t.completed);
    EXPECT_TRUE(t.is_repeat);
    EXPECT_EQ(t.repeat_type, RepeatType::Week);
    EXPECT_EQ(t.remind_time, TimeOfDay{});
    EXPECT_EQ(t.limited_time, TimeOfDay{});
    EXPECT_EQ(t.exec_day, 348);
    EXPECT_EQ(t.day_of_year, 348);
    EXPECT_EQ(t.days_of_week, (ByteSet{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(t.days_of_month, (ByteSet{14}));
    EXPECT_TRUE(state().editing.empty());
    EXPECT_EQ(state().input_value, "");
}

TEST_F(UpdateTest, CreateTaskKeepsSpacesButIgnoresEmptyInput) {
    ready_with({});
    EXPECT_EQ(send(msg::CreateTask{}), kFocusNewTask);
    EXPECT_TRUE(state().tasks.empty());

    send(msg::InputChanged{"   "});
    send(msg::CreateTask{});
    EXPECT_EQ(descriptions(), std::vector<std::string>{"   "});
}

struct OrdinalCase {
    std::uint8_t start_month, start_day;
    UtcInstant now;
    std::uint16_t ordinal;
};

TEST_F(UpdateTest, NewTaskOrdinalUsesTheStartDateInTheCurrentYear) {
    const OrdinalCase cases[] = {
        {12, 14, utc(2026, 12, 14, 4), 348},
        {12, 14, utc(2027, 1, 2, 4), 348},   // still open in the new year
        {3, 1, utc(2027, 3, 1, 4), 60},
        {3, 1, utc(2028, 3, 1, 4), 61},      // leap year
        {2, 29, utc(2028, 2, 29, 4), 60},
        {2, 29, utc(2029, 1, 5, 4), 59},     // no 29 February in 2029: 28 February
    };
    for (const auto& c : cases) {
        ready_with({});
        state().start_month = c.start_month;
        state().start_day = c.start_day;
        fake.now = c.now;
        send(msg::InputChanged{"x"});
        send(msg::CreateTask{});
        ASSERT_EQ(state().tasks.size(), 1U);
        EXPECT_EQ(state().tasks[0].exec_day, c.ordinal);
        EXPECT_EQ(state().tasks[0].day_of_year, c.ordinal);
        EXPECT_EQ(state().tasks[0].days_of_month, ByteSet{c.start_day});
        EXPECT_EQ(state().tasks[0].description, "x");
    }
}

TEST_F(UpdateTest, SimpleMessagesSetTheirField) {
    ready_with({});
    send(msg::InputChanged{"  a "});
    EXPECT_EQ(state().input_value, "  a ");
    send(msg::FilterChanged{Filter::Completed});
    EXPECT_EQ(state().filter, Filter::Completed);
    send(msg::ThemeSelected{AppTheme::Ferra});
    EXPECT_EQ(state().selected_theme, AppTheme::Ferra);

    // One screen at a time: a dialog replaces what was shown, and closing a
    // dialog that is not shown changes no screen.
    const auto shown = [this] { return state().screen; };
    EXPECT_EQ(send(msg::OpenThemeDialog{}), Effects{effect::ListBackups{}});  // its list of copies is read
    EXPECT_EQ(shown(), Screen{screen::Theme{}});
    EXPECT_EQ(send(msg::OpenDonationDialog{}), Effects{});
    EXPECT_EQ(shown(), Screen{screen::Donation{}});
    EXPECT_EQ(send(msg::CloseThemeDialog{}), kFocusNewTask);
    EXPECT_EQ(shown(), Screen{screen::Donation{}});
    EXPECT_EQ(send(msg::CloseDonationDialog{}), kFocusNewTask);
    EXPECT_EQ(shown(), Screen{screen::Main{}});
}

TEST_F(UpdateTest, EditFocusesAndSelectsTheEditorByIndex) {
    std::vector<Task> tasks(13, task_named("t"));
    ready_with(tasks);
    const Effects expected{effect::Focus{focus::TaskEditor{12}}, effect::SelectAll{focus::TaskEditor{12}}};
    EXPECT_EQ(send(msg::TaskChanged{12, task_msg::Edit{}}), expected);
    EXPECT_TRUE(state().editing.contains(12));

    send(msg::TaskChanged{0, task_msg::Edit{}});  // several rows may edit at once
    EXPECT_TRUE(state().editing.contains(0));
    EXPECT_TRUE(state().editing.contains(12));
    EXPECT_FALSE(state().editing.contains(1));
}

TEST_F(UpdateTest, FinishEditingKeepsAnEmptyDescriptionInTheEditor) {
    ready_with({task_named("a")});
    send(msg::TaskChanged{0, task_msg::Edit{}});
    send(msg::TaskChanged{0, task_msg::DescriptionEdited{""}});
    send(msg::TaskChanged{0, task_msg::FinishEditing{}});
    EXPECT_TRUE(state().editing.contains(0));

    send(msg::TaskChanged{0, task_msg::DescriptionEdited{" b"}});
    send(msg::TaskChanged{0, task_msg::FinishEditing{}});
    EXPECT_TRUE(state().editing.empty());
    EXPECT_EQ(state().tasks[0].description, " b");
}

TEST_F(UpdateTest, CompletionToggledSetsThePayload) {
    ready_with({task_named("a"), task_named("b")});
    send(msg::TaskChanged{1, task_msg::CompletionToggled{true}});
    EXPECT_FALSE(state().tasks[0].completed);
    EXPECT_TRUE(state().tasks[1].completed);
    send(msg::TaskChanged{1, task_msg::CompletionToggled{false}});
    EXPECT_FALSE(state().tasks[1].completed);
}

struct ReorderCase {
    const char* name;
    std::vector<std::string> before;
    msg::TaskChanged message;
    std::vector<std::string> after;
};

TEST_F(UpdateTest, DeleteAndMovesReorderTheList) {
    const ReorderCase cases[] = {
        {"delete first", {"a", "b"}, {0, task_msg::Delete{}}, {"b"}},
        {"delete middle", {"a", "b", "c"}, {1, task_msg::Delete{}}, {"a", "c"}},
        {"up", {"a", "b", "c"}, {2, task_msg::MoveUp{}}, {"a", "c", "b"}},
        {"up at top", {"a", "b"}, {0, task_msg::MoveUp{}}, {"a", "b"}},
        {"down", {"a", "b", "c"}, {0, task_msg::MoveDown{}}, {"b", "a", "c"}},
        {"down at bottom", {"a", "b"}, {1, task_msg::MoveDown{}}, {"a", "b"}},
        {"down single", {"a"}, {0, task_msg::MoveDown{}}, {"a"}},
        {"out of range", {"a"}, {1, task_msg::Delete{}}, {"a"}},
        {"far out of range", {"a"}, {std::size_t(-1), task_msg::MoveUp{}}, {"a"}},
    };
    for (const auto& c : cases) {
        std::vector<Task> tasks;
        for (const auto& d : c.before) tasks.push_back(task_named(d));
        ready_with(tasks);
        send(c.message);
        EXPECT_EQ(descriptions(), c.after) << c.name;
    }
}

// The rows being edited follow their tasks through moves and deletions.
TEST_F(UpdateTest, EditingFollowsItsTaskWhenRowsMoveOrGo) {
    struct Case {
        const char* name;
        std::vector<std::size_t> editing;
        msg::TaskChanged message;
        std::vector<std::string> edited;  // descriptions of the rows editing after
    };
    const Case cases[] = {
        {"up", {1}, {1, task_msg::MoveUp{}}, {"b"}},
        {"down past an idle row", {1}, {1, task_msg::MoveDown{}}, {"b"}},
        {"swap two editing", {0, 1}, {0, task_msg::MoveDown{}}, {"b", "a"}},
        {"idle row swaps with an editing one", {0}, {1, task_msg::MoveUp{}}, {"a"}},
        {"delete before", {2, 3}, {0, task_msg::Delete{}}, {"c", "d"}},
        {"delete the edited", {0, 1, 3}, {1, task_msg::Delete{}}, {"a", "d"}},
        {"delete after", {0}, {3, task_msg::Delete{}}, {"a"}},
    };
    for (const auto& c : cases) {
        ready_with({task_named("a"), task_named("b"), task_named("c"), task_named("d")});
        for (const std::size_t i : c.editing) send(msg::TaskChanged{i, task_msg::Edit{}});
        send(c.message);
        std::vector<std::string> edited;
        for (std::size_t i = 0; i < state().tasks.size(); ++i) {
            if (state().editing.contains(i)) edited.push_back(state().tasks[i].description);
        }
        std::vector<std::string> expected = c.edited;
        std::sort(edited.begin(), edited.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(edited, expected) << c.name;
    }
}

// ---- Save protocol --------------------------------------------------------

std::size_t save_count(const Effects& effects) {
    return static_cast<std::size_t>(std::count_if(effects.begin(), effects.end(), [](const Effect& e) {
        return std::holds_alternative<effect::Save>(e);
    }));
}

TEST_F(UpdateTest, EveryMessageButSavedStartsASaveWithASnapshot) {
    ready_with({task_named("a")});
    state().selected_theme = AppTheme::Dark;
    fake.now = utc(2026, 12, 14, 13, 5, 9) + std::chrono::nanoseconds{123456789};

    Effects effects = update(app, msg::TaskChanged{0, task_msg::Edit{}}, services);
    ASSERT_EQ(effects.size(), 3U);  // focus, select all, then the save
    const auto& save = std::get<effect::Save>(effects.back());
    EXPECT_EQ(save.snapshot.selected_theme, AppTheme::Dark);
    EXPECT_EQ(save.snapshot.timestamp,
              (OffsetDateTime{{2026, 12, 14}, {21, 5, 9, 123456789}, 8 * 3600}));
    ASSERT_EQ(save.snapshot.tasks.size(), 1U);
    EXPECT_TRUE(saving());
    EXPECT_FALSE(state().dirty);
}

TEST_F(UpdateTest, ChangesDuringASaveGiveExactlyOneFurtherSave) {
    ready_with({});
    EXPECT_EQ(save_count(update(app, msg::InputChanged{"a"}, services)), 1U);
    for (const char* text : {"ab", "abc", "abcd"}) {
        EXPECT_EQ(save_count(update(app, msg::InputChanged{text}, services)), 0U);
        EXPECT_TRUE(state().dirty);
    }
    Effects after = update(app, msg::Saved{}, services);
    ASSERT_EQ(save_count(after), 1U);
    EXPECT_EQ(std::get<effect::Save>(after[0]).snapshot.input_value, "abcd");
    EXPECT_FALSE(state().dirty);
    EXPECT_TRUE(saving());

    EXPECT_EQ(save_count(update(app, msg::Saved{}, services)), 0U);
    EXPECT_FALSE(saving());
    EXPECT_FALSE(state().dirty);
}

using std::chrono::milliseconds;

// A failed save keeps the state dirty, keeps why, and asks for a retry after
// 1 s, doubling up to 30 s; each retry saves the state as it is then.
TEST_F(UpdateTest, AFailedSaveIsRetriedWithGrowingPausesUntilOneSucceeds) {
    ready_with({});
    update(app, msg::InputChanged{"a"}, services);
    const SaveError full{SaveError::File, "No space left on device"};
    std::vector<milliseconds> delays;
    for (int failure = 0; failure < 7; ++failure) {
        const Effects failed = update(app, msg::Saved{full}, services);
        ASSERT_EQ(failed.size(), 1U);
        delays.push_back(std::get<effect::RetryAfter>(failed[0]).delay);
        EXPECT_TRUE(state().dirty);
        const auto* waiting = std::get_if<save_status::WaitingToRetry>(&state().save);
        ASSERT_NE(waiting, nullptr);
        EXPECT_EQ(waiting->failure, (SaveFailure{"No space left on device", static_cast<std::uint8_t>(failure + 1)}));
        EXPECT_EQ(waiting->delay, delays.back());

        const Effects retry = update(app, msg::RetryDue{}, services);
        ASSERT_EQ(save_count(retry), 1U);
        EXPECT_EQ(std::get<effect::Save>(retry[0]).snapshot.input_value, "a");
        // The failure stays on show while the retry runs: the title keeps its "*".
        EXPECT_EQ(save_error(), "No space left on device");
        EXPECT_TRUE(has_unsaved_changes(state()));
    }
    const std::vector<milliseconds> expected{milliseconds{1000},  milliseconds{2000},  milliseconds{4000},
                                             milliseconds{8000},  milliseconds{16000}, milliseconds{30000},
                                             milliseconds{30000}};
    EXPECT_EQ(delays, expected);

    EXPECT_EQ(update(app, msg::Saved{}, services), Effects{});
    EXPECT_FALSE(has_unsaved_changes(state()));
    EXPECT_EQ(update(app, msg::RetryDue{}, services), Effects{});  // a late timer is no change

    // The next run of failures starts again at 1 s; a reason may be empty.
    update(app, msg::InputChanged{"b"}, services);
    const Effects failed = update(app, msg::Saved{SaveError::Format}, services);
    EXPECT_EQ(failed, Effects{effect::RetryAfter{milliseconds{1000}}});
    EXPECT_EQ(save_error(), "");
}

// A change while a retry waits saves at once; a change during a save waits
// for it; the retry's timer then finds nothing left to do.
TEST_F(UpdateTest, ChangesDuringARetryWaitSaveAtOnceAndNothingIsLost) {
    ready_with({});
    update(app, msg::InputChanged{"a"}, services);
    update(app, msg::InputChanged{"ab"}, services);  // behind the running save
    EXPECT_EQ(save_count(update(app, msg::Saved{SaveError{SaveError::File, "locked"}}, services)), 0U);
    EXPECT_TRUE(state().dirty);

    const Effects change = update(app, msg::InputChanged{"abc"}, services);
    ASSERT_EQ(save_count(change), 1U);
    EXPECT_EQ(std::get<effect::Save>(change[0]).snapshot.input_value, "abc");
    EXPECT_EQ(save_count(update(app, msg::RetryDue{}, services)), 0U);  // one save in flight at most
    EXPECT_FALSE(state().dirty);

    EXPECT_EQ(save_count(update(app, msg::InputChanged{"abcd"}, services)), 0U);
    const Effects saved = update(app, msg::Saved{}, services);
    ASSERT_EQ(save_count(saved), 1U);
    EXPECT_EQ(std::get<effect::Save>(saved[0]).snapshot.input_value, "abcd");
    EXPECT_EQ(save_error(), std::nullopt);
    EXPECT_EQ(update(app, msg::Saved{}, services), Effects{});
    EXPECT_FALSE(state().dirty);
    EXPECT_FALSE(saving());
}

// Exit writes at once whatever no save has written: changes made while a save
// ran, or what failing saves left behind. A failed exit write is kept, so
// that asking and sending Exit again retries it.
TEST_F(UpdateTest, ExitWritesNowWhatIsNotOnDisk) {
    const auto save_now = [](const Effects& effects) -> std::optional<SavedState> {
        if (effects.size() != 1) return std::nullopt;
        const auto* now = std::get_if<effect::SaveNow>(&effects[0]);
        return now != nullptr ? std::optional{now->snapshot} : std::nullopt;
    };
    ready_with({});
    EXPECT_EQ(update(app, msg::Exit{}, services), Effects{});  // nothing to write

    update(app, msg::InputChanged{"a"}, services);
    update(app, msg::Saved{}, services);
    update(app, msg::InputChanged{"ab"}, services);
    update(app, msg::InputChanged{"abc"}, services);  // behind the running save
    update(app, msg::Saved{}, services);              // starts the save that covers it
    EXPECT_TRUE(saving());
    // That save fails as the program closes: the exit writes what it carried.
    update(app, msg::Saved{SaveError{SaveError::File, "disk full"}}, services);
    const auto snapshot = save_now(update(app, msg::Exit{}, services));
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->input_value, "abc");

    EXPECT_EQ(update(app, msg::Saved{SaveError{SaveError::File, "disk full"}}, services),
              (Effects{effect::RetryAfter{milliseconds{2000}}}));
    EXPECT_EQ(save_error(), "disk full");
    ASSERT_TRUE(save_now(update(app, msg::Exit{}, services)).has_value());  // 重试
    EXPECT_EQ(update(app, msg::Saved{}, services), Effects{});
    EXPECT_FALSE(has_unsaved_changes(state()));
    EXPECT_EQ(update(app, msg::Exit{}, services), Effects{});
}

TEST_F(UpdateTest, NoOpMessagesStillCountAsChanges) {
    ready_with({});
    EXPECT_EQ(save_count(update(app, msg::TaskChanged{5, task_msg::Delete{}}, services)), 1U);
    EXPECT_EQ(save_count(update(app, msg::Loaded{LoadError::File, {}}, services)), 0U);
    EXPECT_TRUE(state().dirty);  // a second Loaded counts as a change too
    AppState expected;
    expected.dirty = true;
    expected.save = save_status::Saving{};
    expected.start_month = 12;
    expected.start_day = 14;
    expected.today = {2026, 12, 14};
    EXPECT_EQ(state(), expected);
}

// Each message reports the rows it changed and the scalar fields that differ,
// so views refresh exactly that.
TEST_F(UpdateTest, ReportsWhatChanged) {
    using F = TaskField;
    Schedule weekly;
    weekly.kind = ScheduleKind::Weekly;
    weekly.weekdays = ByteSet{2};
    struct Case {
        const char* name;
        std::string input;
        Message message;
        std::vector<RowChange> rows;
        StateFields fields;  // must be among those reported
    };
    const Case cases[] = {
        {"create", "c", msg::CreateTask{}, {RowChange::inserted(3)}, {StateField::InputValue}},
        {"create nothing", "", msg::CreateTask{}, {}, {}},
        {"type", "", msg::InputChanged{"x"}, {}, {StateField::InputValue}},
        {"delete", "", msg::TaskChanged{1, task_msg::Delete{}}, {RowChange::removed(1)}, {StateField::Deleted}},
        {"up", "", msg::TaskChanged{1, task_msg::MoveUp{}}, {RowChange::moved(1, 0)}, {}},
        {"down", "", msg::TaskChanged{1, task_msg::MoveDown{}}, {RowChange::moved(1, 2)}, {}},
        {"up from the top", "", msg::TaskChanged{0, task_msg::MoveUp{}}, {}, {}},
        {"down from the bottom", "", msg::TaskChanged{2, task_msg::MoveDown{}}, {}, {}},
        {"out of range", "", msg::TaskChanged{3, task_msg::Delete{}}, {}, {}},
        {"toggle", "", msg::TaskChanged{2, task_msg::CompletionToggled{true}}, {RowChange::changed(2, {F::Completed})}, {}},
        {"toggle to the same", "", msg::TaskChanged{2, task_msg::CompletionToggled{false}}, {}, {}},
        {"edit", "", msg::TaskChanged{0, task_msg::Edit{}}, {RowChange::changed(0, {F::Editing})}, {}},
        {"describe", "", msg::TaskChanged{0, task_msg::DescriptionEdited{"z"}}, {RowChange::changed(0, {F::Description})}, {}},
        {"schedule", "", msg::TaskChanged{0, task_msg::ScheduleChosen{weekly}}, {RowChange::changed(0, {F::Schedule})}, {}},
        {"reminder", "", msg::TaskChanged{0, task_msg::ReminderChosen{TimeOfDay{21, 0, 0, 0}}},
         {RowChange::changed(0, {F::Reminder})}, {}},
        {"filter", "", msg::FilterChanged{Filter::Active}, {}, {StateField::Filter}},
        {"theme", "", msg::ThemeSelected{AppTheme::Ferra}, {}, {}},
        {"dialog", "", msg::OpenThemeDialog{}, {}, {StateField::Screen}},
    };
    for (const auto& c : cases) {
        ready_with({task_named("a"), task_named("b"), task_named("c")});
        state().input_value = c.input;
        Changes changes;
        const Effects effects = update(app, c.message, services, changes);
        EXPECT_FALSE(changes.replaced) << c.name;
        EXPECT_EQ(changes.rows, c.rows) << c.name;
        EXPECT_EQ(changes.fields, c.fields) << c.name;
        EXPECT_EQ(save_count(effects), 1U) << c.name;  // every change starts a save
        update(app, msg::Saved{}, services, changes);
        EXPECT_EQ(changes, Changes{}) << c.name;
    }
}

// ---- Undo a delete --------------------------------------------------------

// Each undo brings back the latest task still deleted, in its row and with
// every field as it was, however many were deleted and in whatever order.
TEST_F(UpdateTest, UndoPutsDeletedTasksBackWhereTheyWere) {
    Task b = task_named("b", true);
    b.id = Uuid{{0x12, 0x34}};
    b.repeat_type = RepeatType::Month;
    b.days_of_month = ByteSet{15};
    const std::vector<Task> original{task_named("a"), b, task_named("c"), task_named("d")};
    struct Case {
        const char* name;
        std::vector<std::size_t> deletes;
        int undos;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"first", {0}, 1, {"a", "b", "c", "d"}},
        {"middle", {1}, 1, {"a", "b", "c", "d"}},
        {"last", {3}, 1, {"a", "b", "c", "d"}},
        {"three, one undone", {1, 1, 0}, 1, {"a", "d"}},
        {"three, two undone", {1, 1, 0}, 2, {"a", "c", "d"}},
        {"three, all undone", {1, 1, 0}, 3, {"a", "b", "c", "d"}},
        {"from the end backwards", {3, 2, 1, 0}, 4, {"a", "b", "c", "d"}},
        {"more undos than deletes", {2}, 3, {"a", "b", "c", "d"}},
    };
    for (const auto& c : cases) {
        ready_with(original);
        for (const std::size_t row : c.deletes) {
            const Effects effects = send(msg::TaskChanged{row, task_msg::Delete{}});
            EXPECT_EQ(effects, (Effects{effect::EndUndoAfter{kUndoTime}})) << c.name;
        }
        for (int i = 0; i < c.undos; ++i) send(msg::UndoDelete{});
        EXPECT_EQ(descriptions(), c.after) << c.name;
        EXPECT_EQ(state().deleted.size(), c.deletes.size() - std::min<std::size_t>(c.deletes.size(), c.undos)) << c.name;
        if (c.after.size() == original.size()) {
            EXPECT_EQ(state().tasks, original) << c.name;
        }
    }
}

// The notice, and the undo with it, lasts until its time is up or the list
// changes otherwise; what only changes the view leaves it.
TEST_F(UpdateTest, TheUndoNoticeEndsWithItsTimeOrAnotherChangeOfTheList) {
    struct Case {
        const char* name;
        Message between;
        std::vector<std::string> after_undo;
    };
    const Case cases[] = {
        {"time up", msg::UndoExpired{}, {"a", "c"}},
        {"a move", msg::TaskChanged{0, task_msg::MoveDown{}}, {"c", "a"}},
        {"a tick", msg::TaskChanged{0, task_msg::CompletionToggled{true}}, {"a", "c"}},
        {"a new description", msg::TaskChanged{0, task_msg::DescriptionEdited{"z"}}, {"z", "c"}},
        {"another task", msg::CreateTask{}, {"a", "c", "x"}},
        {"a filter", msg::FilterChanged{Filter::Completed}, {"a", "b", "c"}},
        {"a theme", msg::ThemeSelected{AppTheme::Dark}, {"a", "b", "c"}},
        {"typing", msg::InputChanged{"y"}, {"a", "b", "c"}},
        {"a row's editor opening", msg::TaskChanged{0, task_msg::Edit{}}, {"a", "b", "c"}},
        {"a move that moves nothing", msg::TaskChanged{0, task_msg::MoveUp{}}, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        ready_with({task_named("a"), task_named("b"), task_named("c")});
        state().input_value = "x";
        send(msg::TaskChanged{1, task_msg::Delete{}});
        send(c.between);
        send(msg::UndoDelete{});
        EXPECT_EQ(descriptions(), c.after_undo) << c.name;
    }
}

// An undo is saved like any change and gives the keyboard back to the input
// when the notice goes with it; the notice's end saves nothing.
TEST_F(UpdateTest, UndoSavesAndTheNoticesEndDoesNot) {
    ready_with({task_named("a"), task_named("b"), task_named("c")});
    send(msg::TaskChanged{2, task_msg::Edit{}});
    send(msg::TaskChanged{0, task_msg::Delete{}});
    send(msg::TaskChanged{0, task_msg::Delete{}});
    ASSERT_TRUE(state().editing.contains(0));  // "c"

    Effects effects = update(app, msg::UndoDelete{}, services);
    EXPECT_EQ(save_count(effects), 1U);
    EXPECT_EQ(effects.size(), 1U);  // another undo is left: the keyboard stays on the notice
    update(app, msg::Saved{}, services);
    EXPECT_TRUE(state().editing.contains(1));  // the editing row moved down with its task

    effects = update(app, msg::UndoDelete{}, services);
    ASSERT_EQ(effects.size(), 2U);
    EXPECT_EQ(effects[0], Effect{effect::Focus{focus::NewTask{}}});
    EXPECT_EQ(save_count(effects), 1U);
    update(app, msg::Saved{}, services);
    EXPECT_TRUE(state().editing.contains(2));
    EXPECT_EQ(descriptions(), (std::vector<std::string>{"a", "b", "c"}));

    EXPECT_EQ(save_count(update(app, msg::UndoDelete{}, services)), 0U);  // nothing left to undo
    send(msg::TaskChanged{0, task_msg::Delete{}});
    EXPECT_EQ(update(app, msg::UndoExpired{}, services), Effects{});
    EXPECT_TRUE(state().deleted.empty());
    EXPECT_FALSE(state().dirty);
}

TEST(UpdateLoading, DropsEverythingButLoaded) {
    FakeServices fake;
    Application app = Loading{};
    const Message dropped[] = {msg::InputChanged{"x"}, msg::FilterChanged{Filter::Completed}, msg::CreateTask{},
                               msg::Saved{}, msg::RetryDue{}, msg::OpenThemeDialog{},
                               msg::TaskChanged{0, task_msg::Edit{}}};
    for (const auto& m : dropped) {
        Changes changes;
        EXPECT_EQ(update(app, m, fake.services(), changes), kFocusNewTask);
        EXPECT_EQ(changes, Changes{});
        EXPECT_TRUE(std::holds_alternative<Loading>(app));
    }
    Changes changes;
    EXPECT_EQ(update(app, msg::Loaded{LoadError::File, {}}, fake.services(), changes), kFocusNewTask);
    EXPECT_TRUE(changes.replaced);
    const auto& state = std::get<Ready>(app).state;
    EXPECT_EQ(state.filter, Filter::All);
    EXPECT_EQ(state.input_value, "");
}

}  // namespace
}  // namespace nabri
