#include "core/app.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "core/overloaded.hpp"
#include "core/due.hpp"
#include "core/sync_update.hpp"

namespace nabri {

bool EditingRows::contains(std::size_t row) const noexcept {
    return std::binary_search(rows_.begin(), rows_.end(), row);
}

void EditingRows::add(std::size_t row) {
    const auto at = std::lower_bound(rows_.begin(), rows_.end(), row);
    if (at == rows_.end() || *at != row) rows_.insert(at, row);
}

void EditingRows::remove(std::size_t row) {
    const auto at = std::lower_bound(rows_.begin(), rows_.end(), row);
    if (at != rows_.end() && *at == row) rows_.erase(at);
}

void EditingRows::row_removed(std::size_t row) {
    remove(row);
    for (auto& r : rows_) {
        if (r > row) --r;
    }
}

void EditingRows::row_inserted(std::size_t row) {
    for (auto& r : rows_) {
        if (r >= row) ++r;
    }
}

void EditingRows::row_moved(std::size_t from, std::size_t to) {
    const bool had = contains(from);
    row_removed(from);
    row_inserted(to);
    if (had) add(to);
}

void EditingRows::rows_swapped(std::size_t a, std::size_t b) {
    const bool had_a = contains(a);
    const bool had_b = contains(b);
    if (had_a == had_b) return;
    remove(had_a ? a : b);
    add(had_a ? b : a);
}

SharedOfficialCalendar::SharedOfficialCalendar() {
    // Made once: every state starts with the same bundled years.
    static const auto bundled = std::make_shared<const OfficialCalendar>(OfficialCalendar::bundled());
    calendar_ = bundled;
}

SharedOfficialCalendar::SharedOfficialCalendar(OfficialCalendar calendar)
    : calendar_(std::make_shared<const OfficialCalendar>(std::move(calendar))) {}

const SaveFailure* failure_of(const SaveStatus& status) noexcept {
    if (const auto* saving = std::get_if<save_status::Saving>(&status)) {
        return saving->failure ? &*saving->failure : nullptr;
    }
    if (const auto* waiting = std::get_if<save_status::WaitingToRetry>(&status)) return &waiting->failure;
    return nullptr;
}

bool has_unsaved_changes(const AppState& state) noexcept {
    return state.dirty || failure_of(state.save) != nullptr;
}

TaskFields fields_changed(const Task& a, const Task& b) {
    TaskFields fields;
    if (a.id != b.id) fields.add(TaskField::Id);
    if (a.description != b.description) fields.add(TaskField::Description);
    if (a.completed != b.completed) fields.add(TaskField::Completed);
    if (schedule_fields(a) != schedule_fields(b)) fields.add(TaskField::Schedule);
    if (reminder_fields(a) != reminder_fields(b)) fields.add(TaskField::Reminder);
    return fields;
}

namespace {

effect::Focus focus_new_task() { return effect::Focus{focus::NewTask{}}; }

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
    task.days_of_week = kWholeWeek;
    task.days_of_month = ByteSet{state.start_day};
    task.day_of_year = ordinal;
    return task;
}

// Closes the schedule editor; the keyboard goes back to the row editor it was
// opened from, or to the new-task input when that row is no longer editing.
void close_schedule_editor(AppState& state, Effects& effects) {
    const auto* editor = std::get_if<screen::ScheduleEditor>(&state.screen);
    if (editor == nullptr) return;
    const std::size_t i = editor->task;
    state.screen = screen::Main{};
    if (i < state.tasks.size() && state.editing.contains(i)) {
        effects.emplace_back(effect::Focus{focus::TaskEditor{i}});
    } else {
        effects.emplace_back(focus_new_task());
    }
}



StateFields fields_changed(const AppState& a, const AppState& b) {
    StateFields fields;
    if (a.input_value != b.input_value) fields.add(StateField::InputValue);
    if (a.filter != b.filter) fields.add(StateField::Filter);
    if (a.screen != b.screen) fields.add(StateField::Screen);
    if (a.image_dir != b.image_dir) fields.add(StateField::ImageDir);
    if (a.today != b.today) fields.add(StateField::Today);
    if (a.deleted != b.deleted) fields.add(StateField::Deleted);
    if (a.outside_kept != b.outside_kept) fields.add(StateField::OutsideKept);
    if (a.sync != b.sync || a.sync_status != b.sync_status || a.sync_password_unstored != b.sync_password_unstored) {
        fields.add(StateField::Sync);
    }
    if (a.reminder_notices != b.reminder_notices) fields.add(StateField::ReminderNotices);
    if (a.window != b.window || a.start_with_computer != b.start_with_computer) fields.add(StateField::Window);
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
    const auto reopened = reset_due_tasks(state.tasks, state.today, today, *state.official);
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

// The reminders whose time has come at `now` fire: the records are saved
// before they are shown, and each gets the notice, replacing an older one of
// its task.
void fire_reminders(AppState& state, UtcInstant now, Effects& effects) {
    ReminderCheck check = check_reminders(state.tasks, state.reminder_records, now, *state.official);
    if (check.records_changed) effects.emplace_back(effect::SaveReminderRecords{state.reminder_records});
    if (check.fired.empty()) return;
    for (const FiredReminder& fired : check.fired) {
        std::erase_if(state.reminder_notices,
                      [&](const ReminderNotice& notice) { return notice.task == fired.notice.task; });
        state.reminder_notices.push_back(fired.notice);
    }
    effects.emplace_back(effect::ShowReminders{std::move(check.fired)});
}

// A tick reads the clock first: one made after midnight, before the next
// clock check has seen the new day, counts for the new day instead of being
// undone by that check.
void bring_up_to_now(AppState& state, const Services& services, Changes& changes) {
    bring_up_to(state, app_now(services.now()).date, changes);
}

// Structural changes (removal, moves) report their rows themselves; any other
// message that changes a task in place is reported as that row changing, with
// the fields that differ.
void handle_task_message(AppState& state, std::size_t i, TaskMessage message, Effects& effects, Changes& changes,
                         const Services& services) {
    auto& tasks = state.tasks;
    if (i >= tasks.size()) return;
    const Task before = tasks[i];
    const bool was_editing = state.editing.contains(i);
    const std::size_t reported = changes.rows.size();
    std::visit(Overloaded{
                   [&](task_msg::CompletionToggled& m) { tasks[i].completed = m.completed; },
                   [&](task_msg::Edit&) {
                       state.editing.add(i);
                       effects.emplace_back(effect::Focus{focus::TaskEditor{i}});
                       effects.emplace_back(effect::SelectAll{focus::TaskEditor{i}});
                   },
                   [&](task_msg::DescriptionEdited& m) { tasks[i].description = std::move(m.text); },
                   [&](task_msg::FinishEditing&) {
                       if (!tasks[i].description.empty()) state.editing.remove(i);
                   },
                   [&](task_msg::Delete&) {
                       state.deleted.push_back(DeletedTask{std::move(tasks[i]), i});
                       tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(i));
                       state.editing.row_removed(i);
                       changes.rows.push_back(RowChange::removed(i));
                       effects.emplace_back(effect::EndUndoAfter{kUndoTime});
                   },
                   [&](task_msg::MoveUp&) {
                       if (i == 0) return;
                       std::swap(tasks[i], tasks[i - 1]);
                       state.editing.rows_swapped(i, i - 1);
                       changes.rows.push_back(RowChange::moved(i, i - 1));
                   },
                   [&](task_msg::MoveDown&) {
                       if (i + 1 >= tasks.size()) return;
                       std::swap(tasks[i], tasks[i + 1]);
                       state.editing.rows_swapped(i, i + 1);
                       changes.rows.push_back(RowChange::moved(i, i + 1));
                   },
                   [&](task_msg::ReminderChosen& m) {
                       Task& task = tasks[i];
                       task.reminder = m.time.has_value();
                       if (m.time) task.remind_time = *m.time;  // kept when off, for the next time it is switched on
                       if (reminder_time(task) != reminder_time(before) &&
                           let_go_today(task, state.reminder_records, services.now(), *state.official)) {
                           effects.emplace_back(effect::SaveReminderRecords{state.reminder_records});
                       }
                   },
                   [&](task_msg::ScheduleChosen& m) {
                       // A yearly date is stored as its ordinal in the year it is chosen.
                       assign_schedule(m.schedule, tasks[i], app_now(services.now()).date.year);
                       const auto* editor = std::get_if<screen::ScheduleEditor>(&state.screen);
                       if (editor != nullptr && editor->task == i) close_schedule_editor(state, effects);
                   },
               },
               message);
    if (changes.rows.size() != reported) return;
    TaskFields fields = fields_changed(before, tasks[i]);
    if (state.editing.contains(i) != was_editing) fields.add(TaskField::Editing);
    if (!fields.empty()) {
        changes.rows.push_back(RowChange::changed(i, fields));
    }
}

// Puts the latest deleted task back in its row. Every delete since it is
// undone already, and nothing else changed the list, so the row is its own.
void undo_delete(AppState& state, Effects& effects, Changes& changes) {
    if (state.deleted.empty()) return;
    DeletedTask back = std::move(state.deleted.back());
    state.deleted.pop_back();
    const std::size_t row = std::min(back.row, state.tasks.size());
    state.tasks.insert(state.tasks.begin() + static_cast<std::ptrdiff_t>(row), std::move(back.task));
    state.editing.row_inserted(row);
    changes.rows.push_back(RowChange::inserted(row));
    // The notice and its button go with the last one: the keyboard goes back to the input.
    if (state.deleted.empty()) effects.emplace_back(focus_new_task());
}

// Whether a message changed the list in a way the deleted tasks' rows do not
// survive: any change of a task but a delete, an undo, or a row's editor
// opening or closing.
bool ends_undo(const Message& message, const Changes& changes) {
    if (const auto* task = std::get_if<msg::TaskChanged>(&message);
        task != nullptr && std::holds_alternative<task_msg::Delete>(task->message)) {
        return false;
    }
    if (std::holds_alternative<msg::UndoDelete>(message)) return false;
    return std::any_of(changes.rows.begin(), changes.rows.end(), [](const RowChange& change) {
        return change.kind != RowChange::Kind::Changed || !(change.fields == TaskFields{TaskField::Editing});
    });
}

std::size_t renew_repeated_ids(std::vector<Task>& tasks, const Services& services);

// Makes a list read from a file fit to show on `today`: repeated ids renewed,
// the tasks due since the day it was saved re-opened, yearly dates moved to
// this year.
struct Settled {
    std::size_t renewed_ids = 0;
    bool changed = false;  // the tasks differ from what was read
};
Settled settle_loaded(std::vector<Task>& tasks, const CivilDate& saved_on, const CivilDate& today,
                      const OfficialCalendar& official, const Services& services) {
    Settled settled;
    settled.renewed_ids = renew_repeated_ids(tasks, services);
    const bool reopened = !reset_due_tasks(tasks, saved_on, today, official).empty();
    const bool anchored = !anchor_yearly_dates(tasks, today.year).empty();
    settled.changed = settled.renewed_ids != 0 || reopened || anchored;
    return settled;
}

effect::ReportProblem renewed_ids_line(std::size_t renewed) {
    return {std::to_string(renewed) + " task(s) in the saved list repeated an earlier task's id and got new ids"};
}

// The outcome of a restore: the copy's tasks become the list, as the start
// would show them today, and the main screen comes back; or the dialog says
// why not and lists the copies afresh (the one chosen may be gone).
void restored(AppState& state, LoadResult result, Effects& effects, Changes& changes, const Services& services) {
    auto* theme = std::get_if<screen::Theme>(&state.screen);
    if (auto* failed = std::get_if<LoadError>(&result)) {
        if (theme != nullptr) {
            theme->restoring = false;
            theme->confirming.reset();
            theme->problem = std::move(failed->reason);
            theme->backups.reset();
            effects.emplace_back(effect::ListBackups{});
        }
        return;
    }
    auto& copy = std::get<SavedState>(result);
    const Settled settled = settle_loaded(copy.tasks, copy.timestamp.date, state.today, *state.official, services);
    if (settled.renewed_ids != 0) effects.emplace_back(renewed_ids_line(settled.renewed_ids));
    state.tasks = std::move(copy.tasks);
    state.editing = EditingRows{};
    state.deleted.clear();
    state.screen = screen::Main{};
    changes.replaced = true;
    changes.restored = true;
    effects.emplace_back(focus_new_task());
}

// 完成 from a reminder: the task is ticked for the day the clock says, whether
// or not its notice is still on show (a notification outlives it).
void reminder_done(AppState& state, const Uuid& id, Changes& changes, const Services& services) {
    std::erase_if(state.reminder_notices, [&](const ReminderNotice& n) { return n.task == id; });
    const auto task = std::find_if(state.tasks.begin(), state.tasks.end(), [&](const Task& t) { return t.id == id; });
    if (task == state.tasks.end()) return;
    bring_up_to_now(state, services, changes);
    if (task->completed) return;
    task->completed = true;
    changes.rows.push_back(RowChange::changed(static_cast<std::size_t>(task - state.tasks.begin()),
                                              {TaskField::Completed}));
}

// Applies one message to the ready state; returns its own follow-up work
// (without the save request, which the save protocol adds afterwards).
Effects handle(AppState& state, Message& message, const Services& services, Changes& changes) {
    Effects effects;
    std::visit(Overloaded{
                   [&](msg::Loaded&) {},  // the one transition has already happened
                   [&](msg::Saved& m) {  // otherwise the save protocol's own
                       if (m.outside_kept) state.outside_kept = true;
                   },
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
                       if (std::holds_alternative<task_msg::CompletionToggled>(m.message)) {
                           bring_up_to_now(state, services, changes);
                       }
                       handle_task_message(state, m.index, std::move(m.message), effects, changes, services);
                   },
                   [&](msg::ThemeSelected& m) { state.selected_theme = m.theme; },
                   [&](msg::OpenThemeDialog&) {
                       screen::Theme dialog;
                       dialog.sync = sync_section_of(state);
                       state.screen = std::move(dialog);
                       state.outside_kept = false;  // the copies it spoke of are on show now
                       effects.emplace_back(effect::ListBackups{});
                   },
                   [&](msg::BackupsListed& m) {
                       if (auto* theme = std::get_if<screen::Theme>(&state.screen)) {
                           theme->backups = std::move(m.backups);
                           theme->confirming.reset();
                       }
                   },
                   [&](msg::RestoreBackup& m) {
                       auto* theme = std::get_if<screen::Theme>(&state.screen);
                       if (theme == nullptr || theme->restoring || !theme->backups ||
                           m.index >= theme->backups->size() || !(*theme->backups)[m.index].counts) {
                           return;
                       }
                       theme->confirming = m.index;
                   },
                   [&](msg::CancelRestore&) {
                       auto* theme = std::get_if<screen::Theme>(&state.screen);
                       if (theme != nullptr && !theme->restoring) theme->confirming.reset();
                   },
                   [&](msg::ConfirmRestore&) {
                       auto* theme = std::get_if<screen::Theme>(&state.screen);
                       if (theme == nullptr || theme->restoring || !theme->confirming) return;
                       theme->restoring = true;
                       theme->problem.clear();
                       effects.emplace_back(effect::Restore{(*theme->backups)[*theme->confirming].copy.path,
                                                            snapshot_of(state, services.now())});
                   },
                   [&](msg::Restored& m) { restored(state, std::move(m.result), effects, changes, services); },
                   [&](msg::CloseThemeDialog&) {
                       if (std::holds_alternative<screen::Theme>(state.screen)) state.screen = screen::Main{};
                       effects.emplace_back(focus_new_task());
                   },
                   [&](msg::OpenDonationDialog&) { state.screen = screen::Donation{}; },
                   [&](msg::CloseDonationDialog&) {
                       if (std::holds_alternative<screen::Donation>(state.screen)) state.screen = screen::Main{};
                       effects.emplace_back(focus_new_task());
                   },
                   [&](msg::OpenScheduleEditor& m) {
                       if (m.index >= state.tasks.size()) return;
                       // Opening it again on the same task keeps the choice made so far.
                       const auto* open = std::get_if<screen::ScheduleEditor>(&state.screen);
                       if (open != nullptr && open->task == m.index) return;
                       state.screen = screen::ScheduleEditor{m.index, draft_of(state.tasks[m.index], state.today)};
                   },
                   [&](msg::CloseScheduleEditor&) { close_schedule_editor(state, effects); },
                   [&](msg::ScheduleEdited& m) {
                       if (auto* editor = std::get_if<screen::ScheduleEditor>(&state.screen)) revise(editor->draft, m.edit);
                   },
                   [&](msg::ConfirmSchedule&) {
                       const auto* editor = std::get_if<screen::ScheduleEditor>(&state.screen);
                       if (editor == nullptr || !confirmable(editor->draft)) return;
                       const std::size_t task = editor->task;
                       handle_task_message(state, task, task_msg::ScheduleChosen{editor->draft}, effects, changes,
                                           services);
                   },
                   [&](msg::ClockChecked& m) {
                       bring_up_to(state, app_now(m.now).date, changes);
                       fire_reminders(state, m.now, effects);
                   },
                   [&](msg::ReminderDone& m) { reminder_done(state, m.task, changes, services); },
                   [&](msg::ReminderSnoozed& m) {
                       const auto notice = std::find_if(
                           state.reminder_notices.begin(), state.reminder_notices.end(),
                           [&](const ReminderNotice& n) { return n.task == m.task; });
                       if (notice == state.reminder_notices.end()) return;
                       snooze_reminder(state.reminder_records, *notice, services.now());
                       state.reminder_notices.erase(notice);
                       effects.emplace_back(effect::SaveReminderRecords{state.reminder_records});
                   },
                   [&](msg::ReminderDismissed& m) {
                       std::erase_if(state.reminder_notices,
                                     [&](const ReminderNotice& n) { return n.task == m.task; });
                   },
                   [&](msg::Exit&) {},  // the save protocol's own
                   [&](msg::UndoDelete&) { undo_delete(state, effects, changes); },
                   [&](msg::UndoExpired&) { state.deleted.clear(); },
                   [&](msg::CloseToTrayChosen& m) {
                       state.window.close_to_tray = m.on;
                       effects.emplace_back(effect::SaveWindowSettings{state.window});
                   },
                   [&](msg::StartWithComputerChosen& m) { effects.emplace_back(effect::SetStartWithComputer{m.on}); },
                   [&](msg::StartWithComputerRead& m) { state.start_with_computer = m.on; },
                   [&](msg::WindowHidden&) {
                       if (state.window.tray_note_shown) return;
                       // Recorded first: a note that was shown is not shown again after a kill.
                       state.window.tray_note_shown = true;
                       effects.emplace_back(effect::SaveWindowSettings{state.window});
                       effects.emplace_back(effect::ShowTrayNote{});
                   },
                   [&](auto&) { handle_sync(state, message, effects, changes, services); },
               },
               message);
    if (ends_undo(message, changes)) state.deleted.clear();
    // A notice goes with its task, its tick, or its reminder switched off or moved.
    std::erase_if(state.reminder_notices,
                  [&](const ReminderNotice& notice) { return !notice_stands(notice, state.tasks); });
    // So does a snooze: a task ticked after 稍后提醒 is not reminded again,
    // not even once the next day has re-opened it.
    if (end_idle_snoozes(state.reminder_records, state.tasks)) {
        effects.emplace_back(effect::SaveReminderRecords{state.reminder_records});
    }
    return effects;
}

// Starts a save when the state is dirty and none runs or waits to be retried.
void start_save_if_due(AppState& state, const Services& services, Effects& effects) {
    if (!state.dirty || !std::holds_alternative<save_status::Idle>(state.save)) return;
    state.dirty = false;
    state.save = save_status::Saving{};
    effects.emplace_back(effect::Save{snapshot_of(state, services.now())});
}

// The next attempt after a failure: the snapshot goes out and the failure
// stays on show until a save succeeds.
template <class SaveEffect>
void save_keeping_failure(AppState& state, const Services& services, Effects& effects) {
    const SaveFailure* failure = failure_of(state.save);
    state.save = save_status::Saving{failure != nullptr ? std::optional<SaveFailure>{*failure} : std::nullopt};
    state.dirty = false;
    effects.emplace_back(SaveEffect{snapshot_of(state, services.now())});
}

// Ends the wait for a retry: the next attempt starts now.
void retry_now(AppState& state, const Services& services, Effects& effects) {
    if (!state.dirty || !std::holds_alternative<save_status::WaitingToRetry>(state.save)) return;
    save_keeping_failure<effect::Save>(state, services, effects);
}

// Whether a message other than Saved, RetryDue and Exit changed what is
// saved: every one does, except a clock check that changed no task, an edit
// of the schedule editor's choice (nothing saved holds it), a refused
// confirmation of it, the undo notice timing out, an undo with nothing
// left to undo, the steps towards a restore and a restore that failed.
bool counts_as_change(const Message& message, const Changes& changes) {
    if (const auto sync = sync_counts_as_change(message, changes)) return *sync;
    if (std::holds_alternative<msg::BackupsListed>(message) || std::holds_alternative<msg::RestoreBackup>(message) ||
        std::holds_alternative<msg::CancelRestore>(message) || std::holds_alternative<msg::ConfirmRestore>(message)) {
        return false;
    }
    if (const auto* restored = std::get_if<msg::Restored>(&message)) {
        return std::holds_alternative<SavedState>(restored->result);
    }
    if (std::holds_alternative<msg::ScheduleEdited>(message)) return false;
    if (std::holds_alternative<msg::UndoExpired>(message)) return false;
    // The reminder records are kept apart from the list.
    if (std::holds_alternative<msg::ReminderSnoozed>(message) || std::holds_alternative<msg::ReminderDismissed>(message)) {
        return false;
    }
    if (std::holds_alternative<msg::ReminderDone>(message)) return !changes.rows.empty();
    // Kept beside the list, not in it.
    if (std::holds_alternative<msg::CloseToTrayChosen>(message) ||
        std::holds_alternative<msg::StartWithComputerChosen>(message) ||
        std::holds_alternative<msg::StartWithComputerRead>(message) || std::holds_alternative<msg::WindowHidden>(message)) {
        return false;
    }
    if (std::holds_alternative<msg::UndoDelete>(message)) return !changes.rows.empty();
    if (std::holds_alternative<msg::ClockChecked>(message)) return !changes.rows.empty();
    if (std::holds_alternative<msg::ConfirmSchedule>(message)) return changes.fields.has(StateField::Screen);
    return true;
}

// At most one save runs; changes made meanwhile are covered by exactly one
// more. A failed save keeps the state dirty and is tried again after a
// growing pause, or at once when a change comes first.
void save_protocol(AppState& state, const Message& message, const Changes& changes, const Services& services,
                   Effects& effects) {
    if (const auto* saved = std::get_if<msg::Saved>(&message)) {
        if (saved->result) {
            state.dirty = true;  // what it carried is not on disk
            const SaveFailure* before = failure_of(state.save);
            SaveFailure failure{saved->result->reason, 1};
            if (before != nullptr) failure.in_a_row = static_cast<std::uint8_t>(std::min(before->in_a_row + 1, 255));
            const auto delay = retry_delay(failure.in_a_row);
            state.save = save_status::WaitingToRetry{std::move(failure), delay};
            effects.emplace_back(effect::RetryAfter{delay});
        } else {
            state.save = save_status::Idle{};
        }
    } else if (std::holds_alternative<msg::RetryDue>(message)) {
        retry_now(state, services, effects);
        return;
    } else if (std::holds_alternative<msg::Exit>(message)) {
        // Whatever runs in the background has ended: the shell waits for it
        // before it sends Exit. Write now what no save has written.
        if (has_unsaved_changes(state)) save_keeping_failure<effect::SaveNow>(state, services, effects);
        return;
    } else if (counts_as_change(message, changes)) {
        state.dirty = true;
        retry_now(state, services, effects);  // a change does not wait for the retry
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
    state.today = today;
    if (!environment.official_years.empty()) {
        OfficialCalendar official = OfficialCalendar::bundled();
        for (auto& [year, arrangement] : environment.official_years) official.set_year(year, std::move(arrangement));
        state.official = SharedOfficialCalendar{std::move(official)};
    }

    std::size_t renewed_ids = 0;
    if (auto* saved = std::get_if<SavedState>(&result)) {
        const Settled settled = settle_loaded(saved->tasks, saved->timestamp.date, today, *state.official, services);
        renewed_ids = settled.renewed_ids;
        state.dirty = settled.changed;
        state.input_value = std::move(saved->input_value);
        state.tasks = std::move(saved->tasks);
        state.filter = saved->filter;
        state.selected_theme = saved->selected_theme;
    }
    const bool syncs = environment.sync.has_value();
    if (syncs) {
        state.sync = std::move(environment.sync);
        state.sync_status = sync_status::Syncing{};
    }
    state.reminder_records = std::move(environment.reminder_records);
    state.window = environment.window;
    state.start_with_computer = environment.start_with_computer;
    app = Ready{std::move(state)};

    // A failed load starts from the empty state. Problems loading (other than
    // a first start), preparing directories or reading the configuration do
    // not stop the program; the shell prints them, one line each.
    if (auto* failed = std::get_if<LoadError>(&result); failed != nullptr && !failed->reason.empty()) {
        effects.emplace_back(effect::ReportProblem{std::move(failed->reason)});
    }
    for (auto& problem : environment.problems) effects.emplace_back(effect::ReportProblem{std::move(problem)});
    if (renewed_ids != 0) effects.emplace_back(renewed_ids_line(renewed_ids));
    effects.emplace_back(focus_new_task());
    // A list that syncs syncs at the start.
    if (syncs) effects.emplace_back(effect::StartSync{*std::get<Ready>(app).state.sync});
    // What came due while the program was closed fires now, if it is still its day.
    fire_reminders(std::get<Ready>(app).state, services.now(), effects);
    start_save_if_due(std::get<Ready>(app).state, services, effects);
    return effects;
}

}  // namespace

bool closes_to_tray(const AppState& state) noexcept {
    return state.window.close_to_tray.value_or(any_reminder(state.tasks));
}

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
    Effects effects = handle(state, message, services, changes);
    changes.fields = fields_changed(before, state);  // the save protocol changes none of them
    save_protocol(state, message, changes, services, effects);
    return effects;
}

Effects update(Application& app, Message message, const Services& services) {
    Changes changes;
    return update(app, std::move(message), services, changes);
}

}  // namespace nabri
