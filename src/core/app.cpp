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

void handle_task_message(AppState& state, std::size_t i, TaskMessage message, Effects& effects,
                         const Services& services) {
    auto& tasks = state.tasks;
    if (i >= tasks.size()) return;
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
                   [&](task_msg::Delete&) { tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(i)); },
                   [&](task_msg::MoveUp&) {
                       if (i > 0) std::swap(tasks[i], tasks[i - 1]);
                   },
                   [&](task_msg::MoveDown&) {
                       if (i + 1 < tasks.size()) std::swap(tasks[i], tasks[i + 1]);
                   },
                   [&](task_msg::ScheduleChosen& m) {
                       // A yearly date is stored as its ordinal in the year it is chosen.
                       nabri::apply(m.schedule, tasks[i], app_now(services.now()).date.year);
                       if (state.schedule_editor == i) close_schedule_editor(state, effects);
                   },
               },
               message);
}

// Applies one message to the ready state; returns its own follow-up work
// (without the save request, which the save protocol adds afterwards).
Effects apply(AppState& state, Message& message, const Services& services) {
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
                       }
                       effects.emplace_back(focus_new_task());
                   },
                   [&](msg::FilterChanged& m) { state.filter = m.filter; },
                   [&](msg::TaskChanged& m) {
                       handle_task_message(state, m.index, std::move(m.message), effects, services);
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
               },
               message);
    return effects;
}

// Every message but Saved and RetryDue is a change. At most one save runs;
// changes made meanwhile are covered by exactly one more. A failed save keeps
// the state dirty and is tried again after a growing pause, or at once when
// a change comes first.
void save_protocol(AppState& state, const Message& message, const Services& services, Effects& effects) {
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
    } else {
        state.dirty = true;
        state.retry_waiting = false;  // a change does not wait for the retry
    }
    if (state.dirty && !state.saving && !state.retry_waiting) {
        state.dirty = false;
        state.saving = true;
        effects.emplace_back(effect::Save{snapshot_of(state, services.now())});
    }
}

// The one transition from Loading to Ready, run when the load result arrives.
// Prepares the environment, re-opens due tasks when the last save was on an
// earlier day and builds the ready state. Starts no save.
Effects start_up(Application& app, LoadResult result, const Services& services) {
    Effects effects;

    StartupEnvironment environment;
    if (services.prepare_environment) environment = services.prepare_environment();
    const CivilDate today = app_now(services.now()).date;

    AppState state;
    state.image_dir = std::move(environment.image_dir);
    state.start_month = today.month;
    state.start_day = today.day;
    state.theme_options = kAllThemes;

    if (auto* saved = std::get_if<SavedState>(&result)) {
        reset_due_tasks(saved->tasks, saved->timestamp.date, today);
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
    effects.emplace_back(focus_new_task());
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

Effects update(Application& app, Message message, const Services& services) {
    if (std::holds_alternative<Loading>(app)) {
        if (auto* loaded = std::get_if<msg::Loaded>(&message)) {
            return start_up(app, std::move(loaded->result), services);
        }
        return {focus_new_task()};
    }

    AppState& state = std::get<Ready>(app).state;
    Effects effects = apply(state, message, services);
    save_protocol(state, message, services, effects);
    return effects;
}

}  // namespace nabri
