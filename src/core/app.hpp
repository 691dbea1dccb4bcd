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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/backup.hpp"
#include "core/calendar.hpp"
#include "core/official_days.hpp"
#include "core/reminders.hpp"
#include "core/saved_state.hpp"
#include "core/schedule.hpp"
#include "core/sync_state.hpp"
#include "core/types.hpp"

namespace nabri {

// The rows whose inline editor is open, by index in the task list. Several
// may be open at once; they follow their tasks when rows move or go.
class EditingRows {
public:
    bool contains(std::size_t row) const noexcept;
    bool empty() const noexcept { return rows_.empty(); }
    void add(std::size_t row);
    void remove(std::size_t row);
    // Row `row` left the list: the rows after it move up by one.
    void row_removed(std::size_t row);
    // A row came in at `row`: that one and those after it move down by one.
    void row_inserted(std::size_t row);
    void rows_swapped(std::size_t a, std::size_t b);
    // The row at `from` moved to `to`; those between shift by one towards `from`.
    void row_moved(std::size_t from, std::size_t to);

    friend bool operator==(const EditingRows&, const EditingRows&) = default;

private:
    std::vector<std::size_t> rows_;  // sorted, each once
};

// What fills the window. The dialogs replace the main screen rather than
// covering it, so exactly one of these is shown.
namespace screen {
struct Main { friend bool operator==(const Main&, const Main&) = default; };
// With its list of the copies kept beside the file, once they have been read.
struct Theme {
    std::optional<std::vector<BackupSummary>> backups;
    // The copy the restore question asks about, by index in `backups`.
    std::optional<std::size_t> confirming;
    bool restoring = false;  // a confirmed restore is under way
    std::string problem;     // why the last restore failed
    SyncSection sync;        // the 同步 section
    friend bool operator==(const Theme&, const Theme&) = default;
};
struct Donation { friend bool operator==(const Donation&, const Donation&) = default; };
// Open on one task (by index in the list), with the choice made so far;
// nothing reaches the task until the choice is confirmed.
struct ScheduleEditor {
    std::size_t task = 0;
    Schedule draft;
    friend bool operator==(const ScheduleEditor&, const ScheduleEditor&) = default;
};
}  // namespace screen
using Screen = std::variant<screen::Main, screen::Theme, screen::Donation, screen::ScheduleEditor>;

// Why saving failed, and how many times in a row.
struct SaveFailure {
    std::string reason;
    std::uint8_t in_a_row = 1;
    friend bool operator==(const SaveFailure&, const SaveFailure&) = default;
};

// Where the background saving stands. A failure is kept until a save
// succeeds: while it is kept the window says so and the title keeps its "*".
namespace save_status {
struct Idle { friend bool operator==(const Idle&, const Idle&) = default; };
// A save runs; `failure` is that of the save before it, when that failed.
struct Saving {
    std::optional<SaveFailure> failure;
    friend bool operator==(const Saving&, const Saving&) = default;
};
// A failed save waits `delay` for RetryDue before the next attempt; a change
// made meanwhile is saved at once.
struct WaitingToRetry {
    SaveFailure failure;
    std::chrono::milliseconds delay{0};
    friend bool operator==(const WaitingToRetry&, const WaitingToRetry&) = default;
};
}  // namespace save_status
using SaveStatus = std::variant<save_status::Idle, save_status::Saving, save_status::WaitingToRetry>;

// The failure saving is stuck on, if any.
const SaveFailure* failure_of(const SaveStatus& status) noexcept;

// A task deleted while the undo notice shows, with the row it had.
struct DeletedTask {
    Task task;
    std::size_t row = 0;
    friend bool operator==(const DeletedTask&, const DeletedTask&) = default;
};

// The official calendar the state's 法定工作日 follow, shared: the state is
// copied on every message and the calendar never changes after the start.
// Equal when the calendars are.
class SharedOfficialCalendar {
public:
    SharedOfficialCalendar();  // the bundled years
    explicit SharedOfficialCalendar(OfficialCalendar calendar);
    const OfficialCalendar& operator*() const noexcept { return *calendar_; }
    const OfficialCalendar* operator->() const noexcept { return calendar_.get(); }
    friend bool operator==(const SharedOfficialCalendar& a, const SharedOfficialCalendar& b) noexcept {
        return a.calendar_ == b.calendar_ || *a.calendar_ == *b.calendar_;
    }

private:
    std::shared_ptr<const OfficialCalendar> calendar_;
};

// What the person chose in the cog dialog about the window, kept beside the
// list (not in it: other readers of nabri.json need none of it).
struct WindowSettings {
    // Closing the window leaves Nabri running in the tray. None: never
    // chosen, which means on once any task has a reminder and off before.
    std::optional<bool> close_to_tray;
    // The note that Nabri still runs after its window closed has been shown:
    // it is shown once.
    bool tray_note_shown = false;
    friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

// How long the undo notice stays after the last delete.
inline constexpr std::chrono::seconds kUndoTime{10};

struct AppState {
    std::string input_value;
    std::vector<Task> tasks;
    EditingRows editing;
    // What the undo notice can bring back, the latest delete last. Emptied
    // when the notice times out or the list changes otherwise, since the rows
    // they remember would no longer be theirs. The notice shows while any.
    std::vector<DeletedTask> deleted;
    Filter filter = Filter::All;
    AppTheme selected_theme = AppTheme::Light;
    Screen screen;
    // A save found the file changed by another program and set that version
    // aside: the main screen says so until the person looks at the copies.
    bool outside_kept = false;
    bool dirty = false;  // a change that no save has taken yet
    SaveStatus save;
    std::filesystem::path image_dir;
    std::uint8_t start_month = 1;
    std::uint8_t start_day = 1;
    // The latest day the tasks were brought up to: the start date, then each
    // new day seen while the window stays open. Never goes back with the clock.
    CivilDate today;
    // The bundled official arrangements with the years the user added.
    SharedOfficialCalendar official;
    // Where the list syncs to; none for a list that never syncs.
    std::optional<SyncSettings> sync;
    SyncStatus sync_status;
    // No credential store answered: the password lasts for this run only.
    bool sync_password_unstored = false;
    // Which reminders fired or were put off: per computer, kept beside the
    // list apart from it (effect::SaveReminderRecords), never synced.
    ReminderRecords reminder_records;
    // The reminders that fired and whose tasks are still open with the same
    // reminder, in the order they fired: the notice under the input.
    std::vector<ReminderNotice> reminder_notices;
    WindowSettings window;
    // Whether the system starts Nabri when the person logs on, as the system
    // last said.
    bool start_with_computer = false;

    friend bool operator==(const AppState&, const AppState&) = default;
};

// Whether closing the window hides it in the tray rather than ending the program.
bool closes_to_tray(const AppState& state) noexcept;

// Whether the file lags behind the list: a change no save covers yet, or
// saves failing (retry in flight or not).
bool has_unsaved_changes(const AppState& state) noexcept;

struct Loading {
    friend bool operator==(const Loading&, const Loading&) = default;
};
struct Ready {
    AppState state;
    friend bool operator==(const Ready&, const Ready&) = default;
};
using Application = std::variant<Loading, Ready>;

// What the startup transition needs from the environment: the image directory,
// the official arrangements the user added to the bundled ones (replacing a
// bundled year of the same number) and, when preparing directories or
// reading the configuration failed, why. Prepared with the load, off the GUI
// thread, and carried in by Loaded.
struct StartupEnvironment {
    std::filesystem::path image_dir;
    std::vector<std::string> problems;
    std::map<std::int32_t, OfficialYear> official_years;
    // Where the list syncs to, read from beside the list; none when it never syncs.
    std::optional<SyncSettings> sync{};
    // Which reminders fired or were put off, read from beside the list.
    ReminderRecords reminder_records{};
    WindowSettings window{};
    bool start_with_computer = false;

    friend bool operator==(const StartupEnvironment&, const StartupEnvironment&) = default;
};

// ---- Messages -------------------------------------------------------------

namespace task_msg {
struct CompletionToggled { bool completed = false; friend bool operator==(const CompletionToggled&, const CompletionToggled&) = default; };
struct Edit { friend bool operator==(const Edit&, const Edit&) = default; };
struct DescriptionEdited { std::string text; friend bool operator==(const DescriptionEdited&, const DescriptionEdited&) = default; };
struct FinishEditing { friend bool operator==(const FinishEditing&, const FinishEditing&) = default; };
struct Delete { friend bool operator==(const Delete&, const Delete&) = default; };
struct MoveUp { friend bool operator==(const MoveUp&, const MoveUp&) = default; };
struct MoveDown { friend bool operator==(const MoveDown&, const MoveDown&) = default; };
// The 提醒 button's choice: the reminder's time, or none for 不提醒. A time
// already past today starts the reminder tomorrow.
struct ReminderChosen {
    std::optional<TimeOfDay> time;
    friend bool operator==(const ReminderChosen&, const ReminderChosen&) = default;
};
// The schedule editor's confirmed choice; an incomplete choice or Custom changes
// nothing. Closes the editor when it is open on this task.
struct ScheduleChosen { Schedule schedule; friend bool operator==(const ScheduleChosen&, const ScheduleChosen&) = default; };
}  // namespace task_msg

using TaskMessage = std::variant<task_msg::CompletionToggled, task_msg::Edit, task_msg::DescriptionEdited,
                                 task_msg::FinishEditing, task_msg::Delete, task_msg::MoveUp,
                                 task_msg::MoveDown, task_msg::ScheduleChosen, task_msg::ReminderChosen>;

namespace msg {
struct Loaded {
    LoadResult result;
    StartupEnvironment environment;
    friend bool operator==(const Loaded&, const Loaded&) = default;
};
struct Saved {
    SaveResult result;
    // The file had been changed by another program; that version was set aside first.
    bool outside_kept = false;
    friend bool operator==(const Saved&, const Saved&) = default;
};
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
// Opens the theme dialog, which also lists the copies (effect::ListBackups).
struct OpenThemeDialog { friend bool operator==(const OpenThemeDialog&, const OpenThemeDialog&) = default; };
// The copies, read for the open theme dialog.
struct BackupsListed {
    std::vector<BackupSummary> backups;
    friend bool operator==(const BackupsListed&, const BackupsListed&) = default;
};
// A copy's restore button: asks first, since the whole list is replaced.
struct RestoreBackup { std::size_t index = 0; friend bool operator==(const RestoreBackup&, const RestoreBackup&) = default; };
struct CancelRestore { friend bool operator==(const CancelRestore&, const CancelRestore&) = default; };
// The answer to the question: the restore goes ahead (effect::Restore).
struct ConfirmRestore { friend bool operator==(const ConfirmRestore&, const ConfirmRestore&) = default; };
// The copy that was read, or why the restore failed; on success it becomes
// the list, brought up to today like a list loaded at the start.
struct Restored { LoadResult result; friend bool operator==(const Restored&, const Restored&) = default; };
struct CloseThemeDialog { friend bool operator==(const CloseThemeDialog&, const CloseThemeDialog&) = default; };
struct OpenDonationDialog { friend bool operator==(const OpenDonationDialog&, const OpenDonationDialog&) = default; };
struct CloseDonationDialog { friend bool operator==(const CloseDonationDialog&, const CloseDonationDialog&) = default; };
struct OpenScheduleEditor { std::size_t index = 0; friend bool operator==(const OpenScheduleEditor&, const OpenScheduleEditor&) = default; };
// Leaves the editor without a choice (its cancel button, Escape).
struct CloseScheduleEditor { friend bool operator==(const CloseScheduleEditor&, const CloseScheduleEditor&) = default; };
// A change to the open editor's choice.
struct ScheduleEdited { ScheduleEdit edit; friend bool operator==(const ScheduleEdited&, const ScheduleEdited&) = default; };
// The editor's confirm button: its choice becomes the task's schedule, as a
// ScheduleChosen; refused while the choice is not confirmable.
struct ConfirmSchedule { friend bool operator==(const ConfirmSchedule&, const ConfirmSchedule&) = default; };
// The program is closing: what no save has written is written now, before
// anything else happens (effect::SaveNow). Sent again to retry it.
struct Exit { friend bool operator==(const Exit&, const Exit&) = default; };
// The wall clock read now: sent every 30 seconds while the program runs (and
// when it comes back from sleep). On a new day the tasks due since the last
// one re-open, as at a start. Then the reminders whose time has come fire
// (effect::SaveReminderRecords, then effect::ShowReminders). Counts as a
// change only when it changed a task.
struct ClockChecked { UtcInstant now; friend bool operator==(const ClockChecked&, const ClockChecked&) = default; };
// The undo notice's button: the latest task still deleted goes back to its
// row, exactly as it was.
struct UndoDelete { friend bool operator==(const UndoDelete&, const UndoDelete&) = default; };
// The wait asked for by effect::EndUndoAfter is over: the notice goes.
struct UndoExpired { friend bool operator==(const UndoExpired&, const UndoExpired&) = default; };
// ---- Reminders: the notice's buttons and the notification's actions, by
// task id (the rows may have moved since it fired). Each ends that task's
// notice.
// 完成: the task is ticked, counting for the day the clock says; also when its
// notice has gone meanwhile (a notification outlives it).
struct ReminderDone { Uuid task; friend bool operator==(const ReminderDone&, const ReminderDone&) = default; };
// 稍后提醒: the reminder comes back in kSnoozeTime; nothing when its notice
// has gone.
struct ReminderSnoozed { Uuid task; friend bool operator==(const ReminderSnoozed&, const ReminderSnoozed&) = default; };
// 关闭: the notice goes; the reminder does not come back that day.
struct ReminderDismissed { Uuid task; friend bool operator==(const ReminderDismissed&, const ReminderDismissed&) = default; };
// ---- Syncing: what the person does in the 同步 section and on the main screen.
// The fields as typed (the password stays in its field and goes to the
// network side apart from any message).
struct SyncFieldsEdited {
    std::string address;
    std::string user;
    friend bool operator==(const SyncFieldsEdited&, const SyncFieldsEdited&) = default;
};
// 连接: look for the task lists at the address (effect::DiscoverSyncLists).
struct ConnectSync {
    std::string address;
    std::string user;
    friend bool operator==(const ConnectSync&, const ConnectSync&) = default;
};
// One of the lists found, by index: the list syncs with it from now on,
// starting at once.
struct PickSyncList { std::size_t index = 0; friend bool operator==(const PickSyncList&, const PickSyncList&) = default; };
// 新建列表: a list of its own on the server (effect::CreateSyncList).
struct CreateSyncList { friend bool operator==(const CreateSyncList&, const CreateSyncList&) = default; };
// 仍然信任此证书: connect again, trusting the certificate shown.
struct TrustCertificate { friend bool operator==(const TrustCertificate&, const TrustCertificate&) = default; };
// 断开: syncing stops and the password is forgotten; the list stays as it is.
struct DisconnectSync { friend bool operator==(const DisconnectSync&, const DisconnectSync&) = default; };
// 立即同步, and 重试 after a failed sync.
struct SyncNow { friend bool operator==(const SyncNow&, const SyncNow&) = default; };
// ---- Syncing: what the network side reports.
struct SyncListsFound {
    std::vector<SyncList> lists;
    friend bool operator==(const SyncListsFound&, const SyncListsFound&) = default;
};
// The list 新建列表 asked for exists: it is picked.
struct SyncListCreated { SyncList list; friend bool operator==(const SyncListCreated&, const SyncListCreated&) = default; };
// Looking for the lists, or creating one, failed.
struct SyncConnectFailed {
    SyncProblem problem;
    friend bool operator==(const SyncConnectFailed&, const SyncConnectFailed&) = default;
};
// The password could not go to a credential store: it lasts for this run.
struct SyncPasswordUnstored { friend bool operator==(const SyncPasswordUnstored&, const SyncPasswordUnstored&) = default; };
struct SyncStarted { friend bool operator==(const SyncStarted&, const SyncStarted&) = default; };
struct SyncFinished { UtcInstant at; friend bool operator==(const SyncFinished&, const SyncFinished&) = default; };
// The server did not answer; the changes wait until it does.
struct SyncOffline { friend bool operator==(const SyncOffline&, const SyncOffline&) = default; };
struct SyncFailed { std::string reason; friend bool operator==(const SyncFailed&, const SyncFailed&) = default; };
// What a sync's merge makes of the list. A task changes only where it is
// still the version the merge saw (a change made meanwhile stays, and the
// next sync carries it), and not while its row is being edited; the order
// only where the list has not been reordered meanwhile. Answered by
// effect::SyncApplied.
struct SyncMerged { SyncMergeResult merge; friend bool operator==(const SyncMerged&, const SyncMerged&) = default; };
// The answer to effect::KeepConflictCopy: none, or why the copy could not be written.
struct ConflictCopyKept {
    SaveResult result;
    friend bool operator==(const ConflictCopyKept&, const ConflictCopyKept&) = default;
};
// ---- The window and the tray.
// The check box "关闭窗口后在托盘中继续运行".
struct CloseToTrayChosen { bool on = false; friend bool operator==(const CloseToTrayChosen&, const CloseToTrayChosen&) = default; };
// The check box "开机时启动": the system is asked (effect::SetStartWithComputer).
struct StartWithComputerChosen {
    bool on = false;
    friend bool operator==(const StartWithComputerChosen&, const StartWithComputerChosen&) = default;
};
// What the system says about starting with the computer, after it was asked.
struct StartWithComputerRead {
    bool on = false;
    friend bool operator==(const StartWithComputerRead&, const StartWithComputerRead&) = default;
};
// Closing hid the window in the tray.
struct WindowHidden { friend bool operator==(const WindowHidden&, const WindowHidden&) = default; };
}  // namespace msg

using Message = std::variant<msg::Loaded, msg::Saved, msg::RetryDue, msg::InputChanged, msg::CreateTask,
                             msg::FilterChanged, msg::TaskChanged, msg::ThemeSelected, msg::OpenThemeDialog,
                             msg::CloseThemeDialog, msg::OpenDonationDialog, msg::CloseDonationDialog,
                             msg::OpenScheduleEditor, msg::CloseScheduleEditor, msg::ScheduleEdited,
                             msg::ConfirmSchedule, msg::ClockChecked, msg::Exit, msg::UndoDelete,
                             msg::UndoExpired, msg::BackupsListed, msg::RestoreBackup, msg::CancelRestore,
                             msg::ConfirmRestore, msg::Restored, msg::SyncFieldsEdited, msg::ConnectSync,
                             msg::PickSyncList, msg::CreateSyncList, msg::TrustCertificate, msg::DisconnectSync,
                             msg::SyncNow, msg::SyncListsFound, msg::SyncListCreated, msg::SyncConnectFailed,
                             msg::SyncPasswordUnstored, msg::SyncStarted, msg::SyncFinished, msg::SyncOffline,
                             msg::SyncFailed, msg::SyncMerged, msg::ConflictCopyKept, msg::ReminderDone,
                             msg::ReminderSnoozed, msg::ReminderDismissed, msg::CloseToTrayChosen,
                             msg::StartWithComputerChosen, msg::StartWithComputerRead, msg::WindowHidden>;

// ---- Effects --------------------------------------------------------------

// Where the keyboard focus goes.
namespace focus {
struct NewTask { friend bool operator==(const NewTask&, const NewTask&) = default; };
// A row's inline editor, by index in the whole list.
struct TaskEditor { std::size_t index = 0; friend bool operator==(const TaskEditor&, const TaskEditor&) = default; };
}  // namespace focus
using FocusTarget = std::variant<focus::NewTask, focus::TaskEditor>;

namespace effect {
struct Focus { FocusTarget target; friend bool operator==(const Focus&, const Focus&) = default; };
struct SelectAll { FocusTarget target; friend bool operator==(const SelectAll&, const SelectAll&) = default; };
// Write the snapshot in the background, then send msg::Saved.
struct Save { SavedState snapshot; friend bool operator==(const Save&, const Save&) = default; };
// Write the snapshot now, before anything else, then send msg::Saved: the
// program is closing and nothing may be left to a background task.
struct SaveNow { SavedState snapshot; friend bool operator==(const SaveNow&, const SaveNow&) = default; };
// Send msg::RetryDue after `delay`. Replaces a retry still waiting: the shell
// keeps one timer for it.
struct RetryAfter {
    std::chrono::milliseconds delay{0};
    friend bool operator==(const RetryAfter&, const RetryAfter&) = default;
};
// Send msg::UndoExpired after `delay`. Replaces a wait still running: each
// delete gives the notice its full time again.
struct EndUndoAfter {
    std::chrono::milliseconds delay{0};
    friend bool operator==(const EndUndoAfter&, const EndUndoAfter&) = default;
};
// Read the copies kept beside the file, then send msg::BackupsListed.
struct ListBackups { friend bool operator==(const ListBackups&, const ListBackups&) = default; };
// Keep `current` as a copy made before a restore, read the copy at `copy`,
// then send msg::Restored.
struct Restore {
    std::filesystem::path copy;
    SavedState current;
    friend bool operator==(const Restore&, const Restore&) = default;
};
// ---- Reminders. When both come from one update, SaveReminderRecords comes
// first and the shell must have written it (atomically, beside the list)
// before it shows anything of ShowReminders: a reminder shown is one
// recorded, so no restart, kill or second start shows it again.
// Keep the records beside the list, replacing what is there.
struct SaveReminderRecords {
    ReminderRecords records;
    friend bool operator==(const SaveReminderRecords&, const SaveReminderRecords&) = default;
};
// Tell the person: one notification for all of them (a task's text and its
// time when one, a count when several). The notice under the input follows
// AppState::reminder_notices.
struct ShowReminders {
    std::vector<FiredReminder> reminders;
    friend bool operator==(const ShowReminders&, const ShowReminders&) = default;
};
// A start-up problem the shell reports as one line on standard error.
struct ReportProblem { std::string text; friend bool operator==(const ReportProblem&, const ReportProblem&) = default; };
// ---- Syncing, for the network side. None carries the password: the
// controller hands it to the network side directly.
// Look for the task lists at `address`: SyncListsFound or SyncConnectFailed.
struct DiscoverSyncLists {
    std::string address;
    std::string user;
    std::string trusted_fingerprint;  // empty: the system's roots decide
    friend bool operator==(const DiscoverSyncLists&, const DiscoverSyncLists&) = default;
};
// Create a task list named `name` where the lists were found: SyncListCreated
// or SyncConnectFailed.
struct CreateSyncList {
    std::string address;
    std::string user;
    std::string trusted_fingerprint;
    std::string name;
    friend bool operator==(const CreateSyncList&, const CreateSyncList&) = default;
};
// Sync now with the list the settings name: SyncStarted, SyncMerged, then
// SyncFinished, SyncOffline or SyncFailed.
struct StartSync { SyncSettings settings; friend bool operator==(const StartSync&, const StartSync&) = default; };
// Stop syncing: nothing more is sent, and what is under way is dropped.
struct StopSync { friend bool operator==(const StopSync&, const StopSync&) = default; };
// Remove the password for this server and user from the credential store.
struct ForgetSyncPassword {
    std::string address;
    std::string user;
    friend bool operator==(const ForgetSyncPassword&, const ForgetSyncPassword&) = default;
};
// Keep the settings beside the list; none: the list no longer syncs.
struct SaveSyncSettings {
    std::optional<SyncSettings> settings;
    friend bool operator==(const SaveSyncSettings&, const SaveSyncSettings&) = default;
};
// The answer to SyncMerged: the ids whose merged version the list now
// holds, and whether it took the merged order. Only these count as agreed.
struct SyncApplied {
    std::vector<Uuid> applied;
    bool order_applied = false;
    friend bool operator==(const SyncApplied&, const SyncApplied&) = default;
};
// Keep `copy` beside the list as the copy a sync with conflicts leaves: the
// list as the merge left it, with the versions that lost put back. Answered
// by msg::ConflictCopyKept.
struct KeepConflictCopy { SavedState copy; friend bool operator==(const KeepConflictCopy&, const KeepConflictCopy&) = default; };
// Keep the window settings beside the list.
struct SaveWindowSettings {
    WindowSettings settings;
    friend bool operator==(const SaveWindowSettings&, const SaveWindowSettings&) = default;
};
// Have the system start Nabri at log-on, or no longer; then send
// msg::StartWithComputerRead with what the system says.
struct SetStartWithComputer {
    bool on = false;
    friend bool operator==(const SetStartWithComputer&, const SetStartWithComputer&) = default;
};
// Tell, from the tray, that Nabri still runs with its window closed.
struct ShowTrayNote { friend bool operator==(const ShowTrayNote&, const ShowTrayNote&) = default; };
}  // namespace effect

using Effect = std::variant<effect::Focus, effect::SelectAll, effect::Save, effect::SaveNow, effect::RetryAfter,
                            effect::EndUndoAfter, effect::ListBackups, effect::Restore, effect::ReportProblem,
                            effect::DiscoverSyncLists, effect::CreateSyncList, effect::StartSync, effect::StopSync,
                            effect::ForgetSyncPassword, effect::SaveSyncSettings, effect::SyncApplied,
                            effect::KeepConflictCopy, effect::SaveReminderRecords, effect::ShowReminders,
                            effect::SaveWindowSettings, effect::SetStartWithComputer, effect::ShowTrayNote>;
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

// The fields of a task a message can change; the schedule fields count as one,
// the reminder (its switch and time) as another.
enum class TaskField : std::uint8_t { Id, Description, Completed, Schedule, Editing, Reminder };
using TaskFields = FieldSet<TaskField>;

// The fields of AppState besides the task list.
enum class StateField : std::uint8_t {
    InputValue,
    Filter,
    Screen,
    ImageDir,
    Today,
    Deleted,
    OutsideKept,
    Sync,
    ReminderNotices,
    Window,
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
    bool replaced = false;        // a new state altogether (the load, a restore): everything
    std::vector<RowChange> rows;  // in the order they happened
    StateFields fields;           // which scalar fields differ from before
    bool restored = false;        // the list is a copy from 备份 now

    static Changes everything() { return {true, {}, {}, false}; }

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
