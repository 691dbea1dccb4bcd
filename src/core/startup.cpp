#include "core/startup.hpp"

#include <utility>

#include "core/scheduling.hpp"

namespace nabri {

Effects start_up(Application& app, LoadResult result, StartupEnvironment environment, const Services& services) {
    Effects effects;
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
    effects.emplace_back(effect::Focus{std::string{kNewTaskId}});
    return effects;
}

}  // namespace nabri
