#include "core/app.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "core/scheduling.hpp"

namespace nabri {

std::string task_editor_id(std::size_t index) { return "task-" + std::to_string(index); }

namespace {

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

effect::Focus focus_new_task() { return effect::Focus{std::string{kNewTaskId}}; }

// The creation date of a new task: this year's (start_month, start_day). A
// start date of 29 February has no counterpart in a common year; the task then
// takes the last day of February rather than losing the user's input.
CivilDate creation_date(std::int32_t year, std::uint8_t month, std::uint8_t day) {
    if (auto date = make_date(year, month, day)) return *date;
    for (unsigned d = day; d > 1; --d) {
        if (auto date = make_date(year, month, d - 1)) return *date;
    }
    return CivilDate{year, month, 1};
}

Task new_task(const AppState& state, const Services& services) {
    const auto now = app_now(services.now());
    const auto ordinal = ordinal_day(creation_date(now.date.year, state.start_month, state.start_day));

    Task task;
    task.id = services.new_id();
    task.description = state.input_value;
    task.completed = false;
    task.is_repeat = true;
    task.repeat_type = RepeatType::Week;
    task.remind_time = TimeOfDay{};
    task.limited_time = TimeOfDay{};
    task.exec_day = ordinal;
    task.days_of_week = ByteSet{0, 1, 2, 3, 4, 5, 6};
    task.days_of_month = ByteSet{state.start_day};
    task.day_of_year = ordinal;
    task.state = TaskState::Idle;
    return task;
}

// Closes the schedule editor; the keyboard goes back to the row editor it was
// opened from, or to the new-task input when that row is no longer editing.
void close_schedule_editor(AppState& state, Effects& effects) {
    if (!state.schedule_editor) return;
    const std::size_t i = *state.schedule_editor;
    state.schedule_editor.reset();
    if (i < state.tasks.size() && state.tasks[i].state == TaskState::Editing) {
        effects.emplace_back(effect::Focus{task_editor_id(i)});
    } else {
        effects.emplace_back(focus_new_task());
    }
}


TaskFields fields_changed(const Task& a, const Task& b) {
    TaskFields fields;
    if (a.id != b.id) fields.add(TaskField::Id);
    if (a.description != b.description) fields.add(TaskField::Description);
    if (a.completed != b.completed) fields.add(TaskField::Completed);
    if (a.is_repeat != b.is_repeat || a.repeat_type != b.repeat_type || a.remind_time != b.remind_time ||
        a.limited_time != b.limited_time || a.exec_day != b.exec_day || a.days_of_week != b.days_of_week ||
        a.days_of_month != b.days_of_month || a.day_of_year != b.day_of_year || a.yearly_date != b.yearly_date) {
        fields.add(TaskField::Schedule);
    }
    if (a.state != b.state) fields.add(TaskField::Editing);
    return fields;
}

StateFields fields_changed(const AppState& a, const AppState& b) {
    StateFields fields;
    if (a.input_value != b.input_value) fields.add(StateField::InputValue);
    if (a.filter != b.filter) fields.add(StateField::Filter);
    if (a.selected_theme != b.selected_theme) fields.add(StateField::Theme);
    if (a.dirty != b.dirty) fields.add(StateField::Dirty);
    if (a.saving != b.saving) fields.add(StateField::Saving);
    if (a.save_error != b.save_error) fields.add(StateField::SaveError);
    if (a.retry_waiting != b.retry_waiting) fields.add(StateField::RetryWaiting);
    if (a.failed_saves != b.failed_saves) fields.add(StateField::FailedSaves);
    if (a.show_theme_dialog != b.show_theme_dialog) fields.add(StateField::ThemeDialog);
    if (a.show_donation_dialog != b.show_donation_dialog) fields.add(StateField::DonationDialog);
    if (a.schedule_editor != b.schedule_editor) fields.add(StateField::ScheduleEditor);
    if (a.theme_options != b.theme_options) fields.add(StateField::ThemeOptions);
    if (a.image_dir != b.image_dir) fields.add(StateField::ImageDir);
    if (a.start_month != b.start_month || a.start_day != b.start_day) fields.add(StateField::StartDate);
    if (a.today != b.today) fields.add(StateField::Today);
    return fields;
}

// A copy of the state without its task list: cheap enough to take on every
// message, so the scalar fields can be compared afterwards.
AppState scalars_of(AppState& state) {
    struct PutBack {
        AppState& state;
        std::vector<Task> tasks;
        ~PutBack() { state.tasks = std::move(tasks); }
    } put_back{state, std::move(state.tasks)};
    return state;
}

// Brings the tasks from the last day they were brought up to to `today`:
// re-opens what was due on the days in between (today included) and moves
// yearly dates to this year's ordinals. Nothing when `today` is not later.
// Each task changed is reported once, in list order.
void bring_up_to(AppState& state, const CivilDate& today, Changes& changes) {
    if (!(state.today < today)) return;
    const auto reopened = reset_due_tasks(state.tasks, state.today, today);
    const auto anchored = anchor_yearly_dates(state.tasks, today.year);
    state.today = today;
    // Both lists are in list order: merged in one walk, however many there are.
    std::size_t r = 0;
    std::size_t a = 0;
    while (r < reopened.size() || a < anchored.size()) {
        const bool take_r = r < reopened.size() && (a == anchored.size() || reopened[r] <= anchored[a]);
        const bool take_a = a < anchored.size() && (r == reopened.size() || anchored[a] <= reopened[r]);
        TaskFields fields;
        if (take_r) fields.add(TaskField::Completed);
        if (take_a) fields.add(TaskField::Schedule);
        changes.rows.push_back(RowChange::changed(take_r ? reopened[r] : anchored[a], fields));
        r += take_r ? 1 : 0;
        a += take_a ? 1 : 0;
    }
}

// Structural changes (removal, moves) report their rows themselves; any other
// message that changes a task in place is reported as that row changing, with
// the fields that differ.
void handle_task_message(AppState& state, std::size_t i, TaskMessage message, Effects& effects, Changes& changes,
                         const Services& services) {
    auto& tasks = state.tasks;
    if (i >= tasks.size()) return;
    const Task before = tasks[i];
    const std::size_t reported = changes.rows.size();
    std::visit(Overloaded{
                   [&](task_msg::CompletionToggled& m) { tasks[i].completed = m.completed; },
                   [&](task_msg::Edit&) {
                       tasks[i].state = TaskState::Editing;
                       auto id = task_editor_id(i);
                       effects.emplace_back(effect::Focus{id});
                       effects.emplace_back(effect::SelectAll{std::move(id)});
                   },
                   [&](task_msg::DescriptionEdited& m) { tasks[i].description = std::move(m.text); },
                   [&](task_msg::FinishEdition&) {
                       if (!tasks[i].description.empty()) tasks[i].state = TaskState::Idle;
                   },
                   [&](task_msg::Delete&) {
                       tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(i));
                       changes.rows.push_back(RowChange::removed(i));
                   },
                   [&](task_msg::MoveUp&) {
                       if (i == 0) return;
                       std::swap(tasks[i], tasks[i - 1]);
                       changes.rows.push_back(RowChange::moved(i, i - 1));
                   },
                   [&](task_msg::MoveDown&) {
                       if (i + 1 >= tasks.size()) return;
                       std::swap(tasks[i], tasks[i + 1]);
                       changes.rows.push_back(RowChange::moved(i, i + 1));
                   },
                   [&](task_msg::ScheduleChosen& m) {
                       // A yearly date is stored as its ordinal in the year it is chosen.
                       nabri::apply(m.schedule, tasks[i], app_now(services.now()).date.year);
                       if (state.schedule_editor == i) close_schedule_editor(state, effects);
                   },
               },
               message);
    if (changes.rows.size() != reported) return;
    if (const TaskFields fields = fields_changed(before, tasks[i]); !fields.empty()) {
        changes.rows.push_back(RowChange::changed(i, fields));
    }
}

// Applies one message to the ready state; returns its own follow-up work
// (without the save request, which the save protocol adds afterwards).
Effects apply(AppState& state, Message& message, const Services& services, Changes& changes) {
    Effects effects;
    std::visit(Overloaded{
                   [&](msg::Loaded&) {},  // the one transition has already happened
                   [&](msg::Saved&) {},     // the save protocol's own
                   [&](msg::RetryDue&) {},  // the save protocol's own
                   [&](msg::InputChanged& m) { state.input_value = std::move(m.text); },
                   [&](msg::CreateTask&) {
                       if (!state.input_value.empty()) {
                           state.tasks.push_back(new_task(state, services));
                           state.input_value.clear();
                           changes.rows.push_back(RowChange::inserted(state.tasks.size() - 1));
                       }
                       effects.emplace_back(focus_new_task());
                   },
                   [&](msg::FilterChanged& m) { state.filter = m.filter; },
                   [&](msg::TaskChanged& m) {
                       handle_task_message(state, m.index, std::move(m.message), effects, changes, services);
                   },
                   [&](msg::ThemeSelected& m) { state.selected_theme = m.theme; },
                   [&](msg::OpenThemeDialog&) { state.show_theme_dialog = true; },
                   [&](msg::CloseThemeDialog&) {
                       state.show_theme_dialog = false;
                       effects.emplace_back(focus_new_task());
                   },
                   [&](msg::OpenDonationDialog&) { state.show_donation_dialog = true; },
                   [&](msg::CloseDonationDialog&) {
                       state.show_donation_dialog = false;
                       effects.emplace_back(focus_new_task());
                   },
                   [&](msg::OpenScheduleEditor& m) {
                       if (m.index < state.tasks.size()) state.schedule_editor = m.index;
                   },
                   [&](msg::CloseScheduleEditor&) { close_schedule_editor(state, effects); },
                   [&](msg::ClockChecked& m) { bring_up_to(state, app_now(m.now).date, changes); },
               },
               message);
    return effects;
}

// Starts a save when the state is dirty and none runs or waits to be retried.
void start_save_if_due(AppState& state, const Services& services, Effects& effects) {
    if (state.dirty && !state.saving && !state.retry_waiting) {
        state.dirty = false;
        state.saving = true;
        effects.emplace_back(effect::Save{snapshot_of(state, services.now())});
    }
}

// Every message but Saved and RetryDue is a change, and a clock check that
// changed no task is not. At most one save runs; changes made meanwhile are
// covered by exactly one more. A failed save keeps the state dirty and is
// tried again after a growing pause, or at once when a change comes first.
void save_protocol(AppState& state, const Message& message, const Changes& changes, const Services& services,
                   Effects& effects) {
    if (const auto* saved = std::get_if<msg::Saved>(&message)) {
        state.saving = false;
        if (saved->result) {
            state.dirty = true;  // what it carried is not on disk
            state.save_error = saved->result->reason;
            if (state.failed_saves < 255) ++state.failed_saves;
            state.retry_waiting = true;
            effects.emplace_back(effect::RetryAfter{retry_delay(state.failed_saves)});
        } else {
            state.save_error.reset();
            state.failed_saves = 0;
        }
    } else if (std::holds_alternative<msg::RetryDue>(message)) {
        state.retry_waiting = false;
    } else if (!std::holds_alternative<msg::ClockChecked>(message) || !changes.rows.empty()) {
        state.dirty = true;
        state.retry_waiting = false;  // a change does not wait for the retry
    }
    start_save_if_due(state, services, effects);
}

// Gives each task whose id an earlier task already has a fresh one, so that
// ids identify tasks again (a hand-edited or merged file can repeat them).
// Returns how many were renewed.
std::size_t renew_repeated_ids(std::vector<Task>& tasks, const Services& services) {
    std::vector<std::size_t> order(tasks.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stable: among equal ids the first in the list comes first and keeps its id.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return tasks[a].id < tasks[b].id; });
    std::vector<std::size_t> repeated;
    for (std::size_t k = 1; k < order.size(); ++k) {
        if (tasks[order[k]].id == tasks[order[k - 1]].id) repeated.push_back(order[k]);
    }
    if (repeated.empty()) return 0;
    std::vector<Uuid> taken;
    taken.reserve(tasks.size());
    for (const Task& task : tasks) taken.push_back(task.id);
    std::sort(taken.begin(), taken.end());
    for (const std::size_t i : repeated) {
        Uuid fresh = services.new_id();
        while (std::binary_search(taken.begin(), taken.end(), fresh)) fresh = services.new_id();
        taken.insert(std::lower_bound(taken.begin(), taken.end(), fresh), fresh);
        tasks[i].id = fresh;
    }
    return repeated.size();
}

// The one transition from Loading to Ready, run when the load result arrives.
// Takes in the environment prepared beside the load, re-opens the tasks due
// since the day of the last save and builds the ready state. Whatever this
// changed in the loaded tasks is saved at once, like any other change.
Effects start_up(Application& app, LoadResult result, StartupEnvironment environment, const Services& services) {
    Effects effects;
    const CivilDate today = app_now(services.now()).date;

    AppState state;
    state.image_dir = std::move(environment.image_dir);
    state.start_month = today.month;
    state.start_day = today.day;
    state.theme_options = kAllThemes;
    state.today = today;

    std::size_t renewed_ids = 0;
    if (auto* saved = std::get_if<SavedState>(&result)) {
        renewed_ids = renew_repeated_ids(saved->tasks, services);
        const bool reopened = !reset_due_tasks(saved->tasks, saved->timestamp.date, today).empty();
        const bool anchored = !anchor_yearly_dates(saved->tasks, today.year).empty();
        state.dirty = renewed_ids != 0 || reopened || anchored;
        state.input_value = std::move(saved->input_value);
        state.tasks = std::move(saved->tasks);
        for (auto& task : state.tasks) task.state = TaskState::Idle;
        state.filter = saved->filter;
        state.selected_theme = saved->selected_theme;
    }
    app = Ready{std::move(state)};

    // A failed load starts from the empty state. Problems loading (other than
    // a first start), preparing directories or reading the configuration do
    // not stop the program; the shell prints them, one line each.
    if (auto* failed = std::get_if<LoadError>(&result); failed != nullptr && !failed->reason.empty()) {
        effects.emplace_back(effect::ReportProblem{std::move(failed->reason)});
    }
    for (auto& problem : environment.problems) effects.emplace_back(effect::ReportProblem{std::move(problem)});
    if (renewed_ids != 0) {
        effects.emplace_back(effect::ReportProblem{
            std::to_string(renewed_ids) + " task(s) in the saved list repeated an earlier task's id and got new ids"});
    }
    effects.emplace_back(focus_new_task());
    start_save_if_due(std::get<Ready>(app).state, services, effects);
    return effects;
}

}  // namespace

std::chrono::milliseconds retry_delay(std::uint8_t failed_saves) {
    using std::chrono::milliseconds;
    if (failed_saves == 0) return milliseconds{0};
    const unsigned doublings = std::min<unsigned>(failed_saves - 1U, 5U);
    return std::min(milliseconds{1000 << doublings}, milliseconds{30'000});
}

SavedState snapshot_of(const AppState& state, UtcInstant now) {
    SavedState s;
    s.selected_theme = state.selected_theme;
    s.timestamp = app_now(now);
    s.input_value = state.input_value;
    s.filter = state.filter;
    s.tasks = state.tasks;
    for (auto& task : s.tasks) task.state = TaskState::Idle;  // the editing state is not persisted
    return s;
}

Effects update(Application& app, Message message, const Services& services, Changes& changes) {
    changes = Changes{};
    if (std::holds_alternative<Loading>(app)) {
        if (auto* loaded = std::get_if<msg::Loaded>(&message)) {
            changes.replaced = true;
            return start_up(app, std::move(loaded->result), std::move(loaded->environment), services);
        }
        return {focus_new_task()};
    }

    AppState& state = std::get<Ready>(app).state;
    const AppState before = scalars_of(state);
    Effects effects = apply(state, message, services, changes);
    save_protocol(state, message, changes, services, effects);
    changes.fields = fields_changed(before, state);
    return effects;
}

Effects update(Application& app, Message message, const Services& services) {
    Changes changes;
    return update(app, std::move(message), services, changes);
}

}  // namespace nabri
