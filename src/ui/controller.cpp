/*
 * Turns calls from QML into messages, runs them through update, and carries the outcome back to
 * the screen. The path is the same for a click, a timer or a finished background job: dispatch
 * lets update change app_, sync copies what changed into the shown properties and the row model,
 * and run then carries out the effects in order. The order matters, because focus requests among
 * the effects need the rows already in place. While app_ is not yet Ready, a default state is
 * shown. Once flushOnExit has set exiting_, saves are made at once and retries are dropped.
 */
#include "ui/controller.hpp"

#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <string>
#include <utility>

#include "core/overloaded.hpp"
#include "persistence/text_forms.hpp"
#include "ui/qt_path.hpp"
#include "texts/view_texts.hpp"

namespace nabri {
namespace {

QString qstr(const std::string& text) { return QString::fromStdString(text); }


// An empty directory gives an empty URL, not one that points at a bare file name.
QUrl picture_url(const std::filesystem::path& image_dir, const char* name) {
    if (image_dir.empty()) return {};
    // The image directory ends in a separator: the name is joined on as it stands.
    const auto path = qt_path(image_dir) + QLatin1String(name);
    // The whole path is encoded, separators included, so it stays one piece of the URL: "C:/a
    // b/z.png" becomes "C%3A%2Fa%20b%2Fz.png". Encoding leaves plain ASCII, which is why
    // fromLatin1 loses nothing.
    return QUrl{QStringLiteral("image://picture/") + QString::fromLatin1(QUrl::toPercentEncoding(path))};
}

}  // namespace

// Members are built in the order the class declares them, whatever the order of this list. store_
// is given the member services_, not the parameter, which has been moved from by then; services_
// must therefore stay declared before store_. The store and the schedule draft both report back
// through dispatch, so their results take the same path as a click.
Controller::Controller(ShellServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      store_(services_, [this](Message message) { dispatch(std::move(message)); }),
      draft_([this](const ScheduleEdit& edit) { dispatch(msg::ScheduleEdited{edit}); }) {
    // A very coarse timer keeps only whole seconds, which lets the system group its wake-ups; a
    // clock check needs no more.
    clock_timer_.setTimerType(Qt::VeryCoarseTimer);
    connect(&clock_timer_, &QTimer::timeout, this, &Controller::checkClock);
    // Fills the properties with the loading state, so that QML finds proper values before the
    // first message arrives.
    sync(Changes::everything());
}

Controller::~Controller() = default;

void Controller::start() {
    // An interval of zero or less means no regular check. A QTimer started with zero would fire on
    // each pass of the event loop.
    if (services_.clock_check_interval > std::chrono::milliseconds::zero()) {
        clock_timer_.start(services_.clock_check_interval);
    }
    store_.load();
}

// Returns nothing on success and the error on failure. It can be called again after a failure: the
// exit message is then sent once more and the outcome is read anew.
SaveResult Controller::flushOnExit() {
    // From here on every write is made at once, by the exit: no saves or
    // retries in the background, also while a question about a failed write waits.
    exiting_ = true;
    // Nothing here starts the timer again, so after a flush, even one that failed, the clock is
    // checked only when checkClock is called directly.
    clock_timer_.stop();
    // However slow the disk, the changes made after the running save began
    // are written after it: leaving earlier would lose them without a word.
    store_.finish();
    const auto* ready = std::get_if<Ready>(&app_);
    // Without a loaded list there is nothing to write, and that counts as success.
    if (ready == nullptr) return std::nullopt;
    dispatch(msg::Exit{});
    // dispatch returns nothing, so the outcome of the write is read from the state. The pointer
    // taken before the dispatch is used again here, which relies on the exit message leaving app_
    // in its Ready alternative.
    const SaveFailure* failure = failure_of(ready->state.save);
    if (failure == nullptr) return std::nullopt;
    // Only the last reported reason is kept. "disk full" twice in a row is reported once; "access
    // denied" after it is reported as new, and so is a later "disk full".
    if (services_.report && failure->reason != exit_failure_reported_) {
        services_.report("the last changes could not be saved: " + failure->reason);
    }
    exit_failure_reported_ = failure->reason;
    return SaveError{SaveError::File, failure->reason};
}

// Worked out from the theme last shown, not from app_, so the name agrees with the themeChanged
// signal that makes QML read it again. emptyMessage follows the filter in the same way.
QString Controller::themeName() const { return qstr(view::theme_name(qml::to_core(theme_))); }

QString Controller::emptyMessage() const { return qstr(view::empty_message(qml::to_core(filter_))); }

namespace {

// Builds the {value, name} rows for a choice in QML, in the order of the array. The name function
// gets the core's enum, while the value stored is the QML enum's number, the one that comes back
// through changeFilter or selectTheme.
template <class Enum, std::size_t N, class Name>
QVariantList options(const std::array<Enum, N>& values, Name name) {
    QVariantList out;
    for (auto value : values) {
        out << QVariantMap{{QStringLiteral("value"), static_cast<int>(qml::to_qml(value))},
                           {QStringLiteral("name"), qstr(name(value))}};
    }
    return out;
}

}  // namespace

QVariantList Controller::themeOptions() { return options(kAllThemes, view::theme_name); }

QVariantList Controller::filterOptions() { return options(kAllFilters, view::filter_label); }

// ---- Messages from QML ----------------------------------------------------

void Controller::changeInput(const QString& text) { dispatch(msg::InputChanged{text.toStdString()}); }
void Controller::createTask() { dispatch(msg::CreateTask{}); }
void Controller::changeFilter(qml::Filter::Value filter) {
    // QML can pass a number that is no member of the enum. It is dropped here, before to_core
    // would have to convert it.
    if (qml::known(filter)) dispatch(msg::FilterChanged{qml::to_core(filter)});
}
void Controller::selectTheme(qml::AppTheme::Value theme) {
    if (qml::known(theme)) dispatch(msg::ThemeSelected{qml::to_core(theme)});
}
void Controller::openThemeDialog() { dispatch(msg::OpenThemeDialog{}); }
void Controller::closeThemeDialog() { dispatch(msg::CloseThemeDialog{}); }
void Controller::openDonationDialog() { dispatch(msg::OpenDonationDialog{}); }
void Controller::closeDonationDialog() { dispatch(msg::CloseDonationDialog{}); }

void Controller::toggleCompletion(int index, bool completed) {
    // task_message drops a negative index before its cast to size_t, where -1 would become a huge
    // position.
    task_message(index, task_msg::CompletionToggled{completed});
}
void Controller::edit(int index) { task_message(index, task_msg::Edit{}); }
void Controller::editDescription(int index, const QString& text) {
    task_message(index, task_msg::DescriptionEdited{text.toStdString()});
}
void Controller::finishEditing(int index) { task_message(index, task_msg::FinishEditing{}); }
void Controller::deleteTask(int index) { task_message(index, task_msg::Delete{}); }
void Controller::moveUp(int index) { task_message(index, task_msg::MoveUp{}); }
void Controller::moveDown(int index) { task_message(index, task_msg::MoveDown{}); }
void Controller::undoDelete() { dispatch(msg::UndoDelete{}); }

// ---- Reminders --------------------------------------------------------------

void Controller::chooseReminder(int index, int hour, int minute) {
    // Tested before the casts below, since a cast to eight bits wraps: an hour of 256 would become
    // 0 and pass for midnight.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return;
    task_message(index, task_msg::ReminderChosen{
                            TimeOfDay{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute), 0, 0}});
}
// Clearing is the same message as choosing, with no time in it.
void Controller::clearReminder(int index) { task_message(index, task_msg::ReminderChosen{std::nullopt}); }

int Controller::typedReminderTime(const QString& typed) {
    const auto time = view::parse_reminder_time(typed.toStdString());
    // A time of 21:30 gives 21 * 60 + 30 = 1290. Midnight gives 0, which is a valid answer, so
    // callers must test for -1 and not for zero.
    return time ? time->hour * 60 + time->minute : -1;
}

namespace {

// Reads back the id that show_reminder_notices wrote as text. Notices name their task by id
// because an index may point to another task once the list has changed. Text that is no id gives
// an empty optional, and the callers then send nothing.
std::optional<Uuid> task_id(const QString& text) { return parse_uuid(text.toStdString()); }

}  // namespace

void Controller::reminderDone(const QString& taskId) {
    if (const auto id = task_id(taskId)) dispatch(msg::ReminderDone{*id});
}
void Controller::snoozeReminder(const QString& taskId) {
    if (const auto id = task_id(taskId)) dispatch(msg::ReminderSnoozed{*id});
}
void Controller::dismissReminder(const QString& taskId) {
    if (const auto id = task_id(taskId)) dispatch(msg::ReminderDismissed{*id});
}

void Controller::restoreBackup(int index) {
    // show_backup_dialog makes one row for each copy and skips none, so the index of a row is also
    // the index in the state's list. Leaving rows out there would make this choose the wrong copy.
    if (index >= 0) dispatch(msg::RestoreBackup{static_cast<std::size_t>(index)});
}
void Controller::cancelRestore() { dispatch(msg::CancelRestore{}); }
void Controller::confirmRestore() { dispatch(msg::ConfirmRestore{}); }

// ---- The schedule editor --------------------------------------------------

void Controller::openScheduleEditor(int index) {
    if (index < 0) return;
    dispatch(msg::OpenScheduleEditor{static_cast<std::size_t>(index)});
}
void Controller::closeScheduleEditor() { dispatch(msg::CloseScheduleEditor{}); }
void Controller::confirmSchedule() { dispatch(msg::ConfirmSchedule{}); }

void Controller::checkClock() {
    // Before the load there are no tasks to bring up to date; the start does it.
    if (std::holds_alternative<Loading>(app_) || !services_.core.now) return;
    dispatch(msg::ClockChecked{services_.core.now()});
}

// ---- Syncing ----------------------------------------------------------------

void Controller::editSyncFields(const QString& address, const QString& user) {
    dispatch(msg::SyncFieldsEdited{address.toStdString(), user.toStdString()});
}
void Controller::connectSync(const QString& address, const QString& user, const QString& password) {
    // Handed over before the effect that needs it is run.
    if (services_.sync_password) services_.sync_password(address, user, password);
    // The message carries no password, so the password does not enter the application state
    // through it.
    dispatch(msg::ConnectSync{address.toStdString(), user.toStdString()});
}
void Controller::pickSyncList(int index) {
    // The index counts in the order of syncLists, which show_sync fills with one name for each
    // list found.
    if (index >= 0) dispatch(msg::PickSyncList{static_cast<std::size_t>(index)});
}
void Controller::createSyncList() { dispatch(msg::CreateSyncList{}); }
void Controller::trustCertificate() { dispatch(msg::TrustCertificate{}); }
void Controller::disconnectSync() { dispatch(msg::DisconnectSync{}); }
void Controller::syncNow() { dispatch(msg::SyncNow{}); }

// ---- The window and the tray --------------------------------------------------

void Controller::chooseCloseToTray(bool on) { dispatch(msg::CloseToTrayChosen{on}); }
void Controller::chooseStartWithComputer(bool on) { dispatch(msg::StartWithComputerChosen{on}); }
void Controller::windowHidden() { dispatch(msg::WindowHidden{}); }

// The task is looked up by id, as the list may have changed since the notification was shown. If
// it is gone, nothing happens.
void Controller::showTask(const Uuid& task) {
    const auto* ready = std::get_if<Ready>(&app_);
    // Over a dialog the list is hidden, and a hidden row must not take the
    // keyboard: the window alone comes up, with the dialog as it was.
    if (ready == nullptr || !std::holds_alternative<screen::Main>(ready->state.screen)) return;
    const auto& tasks = ready->state.tasks;
    const auto found = std::find_if(tasks.begin(), tasks.end(), [&](const Task& t) { return t.id == task; });
    if (found == tasks.end()) return;
    // This is the place in the whole list, not the visible row; rowOf translates between the two
    // and is negative for a hidden task. The place is kept as a number because the dispatch below
    // may change the state that the iterator points into. It relies on a change of filter leaving
    // the order of the tasks alone.
    const int index = static_cast<int>(found - tasks.begin());
    // A row the filter hides cannot take the keyboard: the whole list is shown.
    if (model_.rowOf(index) < 0) dispatch(msg::FilterChanged{Filter::All});
    // The dispatch above has already run sync by the time it returns, so the row is in the model
    // when the signal goes out.
    emit focusRequested(qml::FocusTarget::TaskRow, index, false);
}

CivilDate Controller::today() const {
    const auto* ready = std::get_if<Ready>(&app_);
    return ready != nullptr ? ready->state.today : CivilDate{};
}

// ---- Update loop ----------------------------------------------------------

void Controller::dispatch(Message message) {
    // Starts empty and is filled by update with what it touched; sync uses it to leave alone what
    // stayed the same.
    Changes changes;
    Effects effects = update(app_, std::move(message), services_.core, changes);
    // The state is shown before the effects run, so a focus request finds its row. The updated
    // hook comes last and sees both done.
    sync(changes);
    run(std::move(effects));
    if (services_.updated) services_.updated(changes);
}

void Controller::sync(const Changes& changes) {
    const auto* ready = std::get_if<Ready>(&app_);
    // A default state stands in while loading, so the code below needs no second path for it. It
    // is static to be built once, not on each message.
    static const AppState kLoadingState;
    const AppState& state = ready != nullptr ? ready->state : kLoadingState;

    // These four are set on each sync, whatever changed, as the property itself stays quiet when
    // its value is the same. Most of what follows is tested against changes first, to avoid
    // building texts and lists for nothing.
    show_title(qstr(view::window_title(app_)));
    show_saveProblem(qstr(view::save_problem(app_)));
    // Light while loading, whatever was saved.
    show_theme(qml::to_qml(state.selected_theme));
    show_filter(qml::to_qml(state.filter));
    if (changes.replaced || changes.fields.has(StateField::InputValue)) show_inputValue(qstr(state.input_value));
    if (changes.replaced || changes.fields.has(StateField::Deleted)) {
        show_canUndo(!state.deleted.empty());
        // The last entry is the one undo brings back: with A deleted and then B, the notice names
        // B. Calling back() on an empty list is undefined, hence the test.
        show_undoDescription(state.deleted.empty() ? QString() : qstr(state.deleted.back().task.description));
    }
    if (changes.replaced || changes.fields.has(StateField::OutsideKept)) show_outsideKept(state.outside_kept);
    // A notice reads its task's text: also when that text changes under it.
    const bool renamed = !state.reminder_notices.empty() &&
                         std::any_of(changes.rows.begin(), changes.rows.end(),
                                     [](const RowChange& c) { return c.fields.has(TaskField::Description); });
    if (changes.replaced || changes.fields.has(StateField::ReminderNotices) || renamed) show_reminder_notices(state);
    if (changes.replaced || changes.fields.has(StateField::Screen)) show_backup_dialog(state);
    if (changes.replaced || changes.fields.has(StateField::Screen) || changes.fields.has(StateField::Sync)) {
        show_sync(state);
    }
    const auto* editor = std::get_if<screen::ScheduleEditor>(&state.screen);
    // An editor whose task index lies past the end of the list counts as closed: the draft is left
    // alone and the main screen is shown instead.
    const bool editor_open = editor != nullptr && editor->task < state.tasks.size();
    if (editor_open) {
        draft_.show(state.tasks[editor->task], editor->draft, state.today, *state.official,
                    services_.core.now ? services_.core.now() : UtcInstant{});
    }

    // official is dereferenced on each sync, the first one in the constructor included, so even a
    // default AppState must have it set. The model gets a plain pointer and no share in its
    // ownership.
    model_.apply(changes, state.tasks, state.editing, state.filter, today().year, &*state.official);
    // Whether it closes to the tray may follow the tasks (their reminders).
    // Looking walks the whole list: not on a keystroke in a row's editor.
    const bool reminders_may_differ = std::any_of(changes.rows.begin(), changes.rows.end(), [](const RowChange& c) {
        return c.kind == RowChange::Kind::Inserted || c.kind == RowChange::Kind::Removed ||
               c.fields.has(TaskField::Reminder);
    });
    if (changes.replaced || changes.fields.has(StateField::Window) || reminders_may_differ) {
        show_closeToTray(closes_to_tray(state));
        show_startWithComputer(state.start_with_computer);
    }
    if (changes.replaced || changes.fields.has(StateField::ImageDir)) {
        show_firstPicture(picture_url(state.image_dir, "z.png"));
        show_secondPicture(picture_url(state.image_dir, "f.png"));
    }
    // Counting walks the whole list: only when a task came, went or changed its completion.
    const bool recount = changes.replaced || std::any_of(changes.rows.begin(), changes.rows.end(), [](const RowChange& c) {
                             return c.kind == RowChange::Kind::Inserted || c.kind == RowChange::Kind::Removed ||
                                    c.fields.has(TaskField::Completed);
                         });
    if (recount) show_countText(qstr(view::count_text(state.tasks)));

    // Screens switch after the rows are in place, so focus requests that
    // follow find their widget. One message opens or closes one screen.
    qml::AppScreen::Value screen = qml::AppScreen::Loading;
    if (ready != nullptr) {
        // There is no catch-all case, so a new kind of screen does not compile until it is given
        // its value here.
        screen = std::visit(Overloaded{
                                [](const screen::Main&) { return qml::AppScreen::Main; },
                                [](const screen::Theme&) { return qml::AppScreen::Theme; },
                                [](const screen::Donation&) { return qml::AppScreen::Donation; },
                                [&](const screen::ScheduleEditor&) {
                                    return editor_open ? qml::AppScreen::ScheduleEditor : qml::AppScreen::Main;
                                },
                            },
                            state.screen);
    }
    show_screen(screen);
    // Loading goes last: when QML hears that it has ended, the rows, texts and screen are already
    // those of the loaded list.
    show_loading(ready == nullptr);
}

// With the dialog closed, an empty one is shown in its place. That clears the rows, the question
// and the problem, so nothing old is left when the dialog opens again.
void Controller::show_backup_dialog(const AppState& state) {
    static const screen::Theme kClosed;
    const auto* open = std::get_if<screen::Theme>(&state.screen);
    const screen::Theme& dialog = open != nullptr ? *open : kClosed;
    QVariantList rows;
    if (dialog.backups) {
        for (const BackupSummary& summary : *dialog.backups) {
            // A copy without counts is still listed, but marked as not restorable.
            rows << QVariantMap{{QStringLiteral("title"), qstr(view::backup_title(summary.copy))},
                                {QStringLiteral("contents"), qstr(view::backup_contents(summary.counts))},
                                {QStringLiteral("restorable"), summary.counts.has_value()}};
        }
    }
    show_backups(std::move(rows));
    // Tells a list not read yet from one that was read and is empty; the rows alone look the same
    // in both cases.
    show_backupsListed(dialog.backups.has_value());
    // The index asked about is checked against the list before it is used; without a match the
    // question is empty.
    const bool asking = dialog.backups && dialog.confirming && *dialog.confirming < dialog.backups->size();
    show_restoreQuestion(asking ? qstr(view::restore_question((*dialog.backups)[*dialog.confirming].copy)) : QString());
    show_restoring(dialog.restoring);
    show_restoreProblem(dialog.problem.empty() ? QString() : qstr(view::restore_problem(dialog.problem)));
}

void Controller::show_reminder_notices(const AppState& state) {
    QVariantList notices;
    for (const ReminderNotice& notice : state.reminder_notices) {
        const auto task = std::find_if(state.tasks.begin(), state.tasks.end(),
                                       [&](const Task& t) { return t.id == notice.task; });
        // A notice whose task is not in the list has no description to show. It is left out here
        // but stays in the state.
        if (task == state.tasks.end()) continue;
        notices << QVariantMap{{QStringLiteral("task"), qstr(to_string(notice.task))},
                               {QStringLiteral("text"), qstr(view::reminder_notice_text(task->description, notice.time))}};
    }
    show_reminderNotices(std::move(notices));
}

// The first three properties belong to syncing as a whole and are shown with the dialog open or
// closed. The rest follow the dialog's section, and a default section resets them when it is
// closed.
void Controller::show_sync(const AppState& state) {
    show_syncStatus(qstr(view::sync_status_line(state.sync_status)));
    show_syncFailed(std::holds_alternative<sync_status::Failed>(state.sync_status));
    show_syncPasswordUnstored(state.sync_password_unstored);

    static const SyncSection kClosed;
    const auto* open = std::get_if<screen::Theme>(&state.screen);
    const SyncSection& section = open != nullptr ? open->sync : kClosed;
    // The position in the variant is used as the enum's number, so the alternatives of SyncSection
    // and the values of SyncStep must stay in the same order. The cast hides a mismatch: the
    // compiler would accept it and QML would show the wrong step.
    show_syncStep(static_cast<qml::SyncStep::Value>(section.index()));
    const std::string& address = sync_address(section, state.sync);
    show_syncAddress(qstr(address));
    show_syncUnencrypted(is_unencrypted(address));
    show_syncNote(qstr(view::sync_section_note(section, state.sync)));
    // A connected section takes its user from the saved sync settings, which may be unset. The
    // other steps hold the user themselves, and a new step must have a user field to compile.
    std::visit(Overloaded{
                   [&](const sync_section::Connected&) { show_syncUser(state.sync ? qstr(state.sync->user) : QString()); },
                   [&](const auto& step) { show_syncUser(qstr(step.user)); },
               },
               section);
    // Outside the choosing step these stay empty and false, which clears the names of an earlier
    // search.
    QStringList lists;
    bool creating = false;
    if (const auto* choosing = std::get_if<sync_section::Choosing>(&section)) {
        for (const SyncList& list : choosing->lists) lists << qstr(list.name);
        creating = choosing->creating;
    }
    show_syncLists(std::move(lists));
    show_syncCreating(creating);
    const auto* failed = std::get_if<sync_section::Failed>(&section);
    show_syncProblem(failed != nullptr ? qstr(view::sync_problem_text(failed->problem)) : QString());
    // The fingerprint is filled only when the failure is an untrusted certificate; any other
    // problem leaves it empty.
    const auto* untrusted = failed != nullptr ? std::get_if<sync_problem::UntrustedCertificate>(&failed->problem) : nullptr;
    show_syncFingerprint(untrusted != nullptr ? qstr(untrusted->fingerprint) : QString());
}

void Controller::request_focus(const FocusTarget& target, bool select_all) {
    if (const auto* editor = std::get_if<focus::TaskEditor>(&target)) {
        emit focusRequested(qml::FocusTarget::TaskEditor, static_cast<int>(editor->index), select_all);
    } else {
        // The new-task input belongs to no row, hence the -1.
        emit focusRequested(qml::FocusTarget::NewTask, -1, select_all);
    }
}

// Runs the effects in the order update gave them. Some branches move data out of an effect, so
// each is used once and the list is spent afterwards.
void Controller::run(Effects effects) {
    for (std::size_t i = 0; i < effects.size(); ++i) {
        auto& e = effects[i];
        if (auto* focus = std::get_if<effect::Focus>(&e)) {
            // A focus followed directly by a select-all for the same target becomes one request.
            // For Focus(row 2), SelectAll(row 2), Save, one signal goes out with select_all true
            // and the loop continues at Save. A select-all for another target is not swallowed and
            // makes its own request on the next pass.
            const auto* next = i + 1 < effects.size() ? std::get_if<effect::SelectAll>(&effects[i + 1]) : nullptr;
            const bool select_all = next != nullptr && next->target == focus->target;
            if (select_all) ++i;
            request_focus(focus->target, select_all);
        } else if (auto* select = std::get_if<effect::SelectAll>(&e)) {
            request_focus(select->target, true);
        } else if (auto* save = std::get_if<effect::Save>(&e)) {
            // Once the exit has begun nothing is left to the background.
            if (exiting_) {
                store_.save_now(save->snapshot);
            } else {
                store_.save(std::move(save->snapshot));
            }
        } else if (auto* now = std::get_if<effect::SaveNow>(&e)) {
            store_.save_now(now->snapshot);
        } else if (const auto* retry = std::get_if<effect::RetryAfter>(&e)) {
            if (!exiting_) store_.retry_after(retry->delay);
        } else if (const auto* undo = std::get_if<effect::EndUndoAfter>(&e)) {
            // With two deletes in a row the waits hold 1 and 2 while undo_round_ is 2: the first
            // ends without a message, the second sends UndoExpired.
            const std::uint64_t round = ++undo_round_;
            store_.run_after(undo->delay, [this, round] {
                if (round == undo_round_) dispatch(msg::UndoExpired{});
            });
        } else if (std::holds_alternative<effect::ListBackups>(e)) {
            store_.list_backups();
        } else if (auto* restore = std::get_if<effect::Restore>(&e)) {
            store_.restore(std::move(restore->copy), std::move(restore->current));
        } else if (auto* conflict = std::get_if<effect::KeepConflictCopy>(&e)) {
            store_.keep_conflict_copy(std::move(conflict->copy));
        } else if (const auto* keep = std::get_if<effect::SaveWindowSettings>(&e)) {
            if (!services_.save_window_settings) continue;
            // A SaveResult that holds a value is a failure; an empty one is success. The write is
            // made even when there is no report function to tell of a failure.
            if (const SaveResult failed = services_.save_window_settings(keep->settings); failed && services_.report) {
                services_.report("the window settings could not be saved: " + failed->reason);
            }
        } else if (const auto* autostart = std::get_if<effect::SetStartWithComputer>(&e)) {
            // Both functions are needed, one to set and one to read back. Without either, this
            // effect is skipped and the loop goes on with the next.
            if (!services_.set_start_with_computer || !services_.starts_with_computer) continue;
            const std::string problem = services_.set_start_with_computer(autostart->on);
            if (!problem.empty() && services_.report) services_.report(problem);
            // The check box shows what the system does, whatever was asked.
            const bool on = services_.starts_with_computer();
            // Queued, so that the message is handled from the event loop after this run has
            // finished, not in the middle of its remaining effects. With this object as the
            // context, the call is dropped if the controller is destroyed first.
            QMetaObject::invokeMethod(this, [this, on] { dispatch(msg::StartWithComputerRead{on}); }, Qt::QueuedConnection);
        } else if (const auto* records = std::get_if<effect::SaveReminderRecords>(&e)) {
            // Written before the reminders that follow are shown: a reminder
            // shown is one recorded, so no restart shows it again.
            if (!services_.save_reminder_records) continue;
            // A failed write is only reported; the loop goes on, so the reminders that follow are
            // still shown.
            if (const SaveResult failed = services_.save_reminder_records(records->records); failed && services_.report) {
                services_.report("the reminder records could not be saved: " + failed->reason);
            }
        } else if (const auto* fired = std::get_if<effect::ShowReminders>(&e)) {
            if (services_.show_reminders && !fired->reminders.empty()) services_.show_reminders(fired->reminders);
        } else if (std::holds_alternative<effect::ShowTrayNote>(e)) {
            emit trayMessage(QStringLiteral("Nabri待办清单"), QStringLiteral("Nabri 仍在运行，可从托盘图标打开"));
        } else if (auto* problem = std::get_if<effect::ReportProblem>(&e)) {
            if (services_.report) services_.report(problem->text);
        } else if (services_.sync) {
            // What is left is the network side's.
            services_.sync(e);
        }
    }
}

}  // namespace nabri
