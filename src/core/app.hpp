#pragma once

// The application state, its messages and the follow-up work update returns.
// Everything here is plain data so that tests compare messages and effects
// directly and the shell only has to interpret a small vocabulary.

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/calendar.hpp"
#include "core/saved_state.hpp"
#include "core/schedule.hpp"
#include "core/types.hpp"

namespace nabri {

struct AppState {
    std::string input_value;
    std::vector<Task> tasks;
    Filter filter = Filter::All;
    AppTheme selected_theme = AppTheme::Light;
    bool dirty = false;
    bool saving = false;
    // Why the last save failed; empty once a save succeeds. While it is set
    // the window says so and the save is retried on its own.
    std::optional<std::string> save_error;
    bool retry_waiting = false;      // a failed save waits for RetryDue before the next attempt
    std::uint8_t failed_saves = 0;   // in a row; sets the retry's back-off
    bool show_theme_dialog = false;
    bool show_donation_dialog = false;
    // The task whose schedule editor is open, by index in `tasks`.
    std::optional<std::size_t> schedule_editor;
    std::array<AppTheme, 4> theme_options = kAllThemes;
    std::filesystem::path image_dir;
    std::uint8_t start_month = 1;
    std::uint8_t start_day = 1;
    // The latest day the tasks were brought up to: the start date, then each
    // new day seen while the window stays open. Never goes back with the clock.
    CivilDate today;

    friend bool operator==(const AppState&, const AppState&) = default;
};

struct Loading {
    friend bool operator==(const Loading&, const Loading&) = default;
};
struct Ready {
    AppState state;
    friend bool operator==(const Ready&, const Ready&) = default;
};
using Application = std::variant<Loading, Ready>;

// What the startup transition needs from the environment: the image directory
// and, when preparing directories or reading the configuration failed, why.
// Prepared with the load, off the GUI thread, and carried in by Loaded.
struct StartupEnvironment {
    std::filesystem::path image_dir;
    std::vector<std::string> problems;

    friend bool operator==(const StartupEnvironment&, const StartupEnvironment&) = default;
};

// ---- Messages -------------------------------------------------------------

namespace task_msg {
struct CompletionToggled { bool completed = false; friend bool operator==(const CompletionToggled&, const CompletionToggled&) = default; };
struct Edit { friend bool operator==(const Edit&, const Edit&) = default; };
struct DescriptionEdited { std::string text; friend bool operator==(const DescriptionEdited&, const DescriptionEdited&) = default; };
struct FinishEdition { friend bool operator==(const FinishEdition&, const FinishEdition&) = default; };
struct Delete { friend bool operator==(const Delete&, const Delete&) = default; };
struct MoveUp { friend bool operator==(const MoveUp&, const MoveUp&) = default; };
struct MoveDown { friend bool operator==(const MoveDown&, const MoveDown&) = default; };
// The schedule editor's confirmed choice; an incomplete choice or Custom changes
// nothing. Closes the editor when it is open on this task.
struct ScheduleChosen { Schedule schedule; friend bool operator==(const ScheduleChosen&, const ScheduleChosen&) = default; };
}  // namespace task_msg

using TaskMessage = std::variant<task_msg::CompletionToggled, task_msg::Edit, task_msg::DescriptionEdited,
                                 task_msg::FinishEdition, task_msg::Delete, task_msg::MoveUp,
                                 task_msg::MoveDown, task_msg::ScheduleChosen>;

namespace msg {
struct Loaded {
    LoadResult result;
    StartupEnvironment environment;
    friend bool operator==(const Loaded&, const Loaded&) = default;
};
struct Saved { SaveResult result; friend bool operator==(const Saved&, const Saved&) = default; };
// The wait asked for by effect::RetryAfter is over.
struct RetryDue { friend bool operator==(const RetryDue&, const RetryDue&) = default; };
struct InputChanged { std::string text; friend bool operator==(const InputChanged&, const InputChanged&) = default; };
struct CreateTask { friend bool operator==(const CreateTask&, const CreateTask&) = default; };
struct FilterChanged { Filter filter = Filter::All; friend bool operator==(const FilterChanged&, const FilterChanged&) = default; };
struct TaskChanged {
    std::size_t index = 0;
    TaskMessage message;
    friend bool operator==(const TaskChanged&, const TaskChanged&) = default;
};
struct ThemeSelected { AppTheme theme = AppTheme::Light; friend bool operator==(const ThemeSelected&, const ThemeSelected&) = default; };
struct OpenThemeDialog { friend bool operator==(const OpenThemeDialog&, const OpenThemeDialog&) = default; };
struct CloseThemeDialog { friend bool operator==(const CloseThemeDialog&, const CloseThemeDialog&) = default; };
struct OpenDonationDialog { friend bool operator==(const OpenDonationDialog&, const OpenDonationDialog&) = default; };
struct CloseDonationDialog { friend bool operator==(const CloseDonationDialog&, const CloseDonationDialog&) = default; };
struct OpenScheduleEditor { std::size_t index = 0; friend bool operator==(const OpenScheduleEditor&, const OpenScheduleEditor&) = default; };
// Leaves the editor without a choice (its cancel button, Escape).
struct CloseScheduleEditor { friend bool operator==(const CloseScheduleEditor&, const CloseScheduleEditor&) = default; };
// The wall clock read now: sent now and then while the window is open (and
// when it comes back from sleep). On a new day the tasks due since the last
// one re-open, as at a start. Counts as a change only when it changed a task.
struct ClockChecked { UtcInstant now; friend bool operator==(const ClockChecked&, const ClockChecked&) = default; };
}  // namespace msg

using Message = std::variant<msg::Loaded, msg::Saved, msg::RetryDue, msg::InputChanged, msg::CreateTask,
                             msg::FilterChanged, msg::TaskChanged, msg::ThemeSelected, msg::OpenThemeDialog,
                             msg::CloseThemeDialog, msg::OpenDonationDialog, msg::CloseDonationDialog,
                             msg::OpenScheduleEditor, msg::CloseScheduleEditor, msg::ClockChecked>;

// ---- Effects --------------------------------------------------------------

inline constexpr std::string_view kNewTaskId = "new-task";
// "task-" followed by the index in the whole list, in decimal.
std::string task_editor_id(std::size_t index);

namespace effect {
struct Focus { std::string widget_id; friend bool operator==(const Focus&, const Focus&) = default; };
struct SelectAll { std::string widget_id; friend bool operator==(const SelectAll&, const SelectAll&) = default; };
struct Save { SavedState snapshot; friend bool operator==(const Save&, const Save&) = default; };
// Send msg::RetryDue after `delay`. Replaces a retry still waiting: the shell
// keeps one timer for it.
struct RetryAfter {
    std::chrono::milliseconds delay{0};
    friend bool operator==(const RetryAfter&, const RetryAfter&) = default;
};
// A start-up problem the shell reports as one line on standard error.
struct ReportProblem { std::string text; friend bool operator==(const ReportProblem&, const ReportProblem&) = default; };
}  // namespace effect

using Effect = std::variant<effect::Focus, effect::SelectAll, effect::Save, effect::RetryAfter, effect::ReportProblem>;
using Effects = std::vector<Effect>;

// ---- What changed ---------------------------------------------------------

// A set of fields, one bit each.
template <class Field>
class FieldSet {
public:
    constexpr FieldSet() = default;
    constexpr FieldSet(std::initializer_list<Field> fields) {
        for (const Field f : fields) add(f);
    }
    constexpr void add(Field f) { bits_ |= bit(f); }
    constexpr bool has(Field f) const { return (bits_ & bit(f)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    friend constexpr bool operator==(FieldSet, FieldSet) = default;

private:
    static constexpr std::uint32_t bit(Field f) { return std::uint32_t{1} << static_cast<unsigned>(f); }
    std::uint32_t bits_ = 0;
};

// The fields of a task a message can change; the schedule fields count as one.
enum class TaskField : std::uint8_t { Id, Description, Completed, Schedule, Editing };
using TaskFields = FieldSet<TaskField>;

// The fields of AppState besides the task list.
enum class StateField : std::uint8_t {
    InputValue, Filter, Theme, Dirty, Saving, SaveError, RetryWaiting, FailedSaves,
    ThemeDialog, DonationDialog, ScheduleEditor, ThemeOptions, ImageDir, StartDate, Today,
};
using StateFields = FieldSet<StateField>;

// One change to the task list. Indices are positions in the whole list.
struct RowChange {
    enum class Kind : std::uint8_t { Inserted, Removed, Moved, Changed };
    Kind kind = Kind::Changed;
    std::size_t index = 0;  // where the task is now; for Removed, where it was
    std::size_t from = 0;   // Moved: where it was; the tasks between shift by one towards `from`
    TaskFields fields;      // Changed: which of its fields

    static RowChange inserted(std::size_t at) { return {Kind::Inserted, at, 0, {}}; }
    static RowChange removed(std::size_t at) { return {Kind::Removed, at, 0, {}}; }
    static RowChange moved(std::size_t from, std::size_t to) { return {Kind::Moved, to, from, {}}; }
    static RowChange changed(std::size_t at, TaskFields fields) { return {Kind::Changed, at, 0, fields}; }

    friend bool operator==(const RowChange&, const RowChange&) = default;
};

// What one update changed, reported beside its effects so that a view
// refreshes exactly that without knowing the messages.
struct Changes {
    bool replaced = false;        // a new state altogether (the load): everything
    std::vector<RowChange> rows;  // in the order they happened
    StateFields fields;           // which scalar fields differ from before

    static Changes everything() { return {true, {}, {}}; }

    friend bool operator==(const Changes&, const Changes&) = default;
};

// ---- Environment handed in by the shell -----------------------------------

struct Services {
    Clock now;                                          // current UTC instant
    std::function<Uuid()> new_id = random_uuid_v4;      // ids for new tasks
};

// The persisted part of the state as it stands, stamped with `now` at UTC+08:00.
SavedState snapshot_of(const AppState& state, UtcInstant now);

// How long a failed save waits before it is tried again: 1 s after the first
// failure in a row, doubling with each further one, at most 30 s.
std::chrono::milliseconds retry_delay(std::uint8_t failed_saves);

// Handles one message: changes the application in place and returns the
// follow-up work, in the order the shell must run it. `changes` receives
// what the message changed.
Effects update(Application& app, Message message, const Services& services, Changes& changes);
// The same, for callers that do not mirror the state.
Effects update(Application& app, Message message, const Services& services);

}  // namespace nabri
