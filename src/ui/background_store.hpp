#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"

namespace nabri {

// What the window needs from the world beyond the core: where the saved state
// comes from and goes to, where start-up problems are reported, and the
// timers the file work waits on.
struct ShellServices {
    Services core;
    std::function<StartupEnvironment()> prepare;           // runs on a worker thread, before the load
    std::function<LoadResult()> load;                       // runs on a worker thread
    std::function<SaveResult(const SavedState&)> save;      // runs on a worker thread
    // Asked right after each save, on its thread: whether that save found the
    // file changed by another program and set that version aside.
    std::function<bool()> outside_kept;
    // The copies kept beside the file, read whole; on a worker thread.
    std::function<std::vector<BackupSummary>()> backups;
    // Keeps the current list as a copy and reads the chosen one; on a worker thread.
    std::function<LoadResult(const std::filesystem::path& copy, const SavedState& current)> restore;
    // Keeps the list a sync with conflicts left as a copy; on a worker thread.
    std::function<SaveResult(const SavedState& copy)> keep_conflict_copy;
    std::function<void(const std::string&)> report;        // one line on standard error
    std::chrono::milliseconds pause_after_save{500};
    // How often the wall clock is read for a new day. A timer of its own would
    // not do: the monotonic clock stops while the computer sleeps.
    std::chrono::milliseconds clock_check_interval{30'000};
    // Runs `then` on the GUI thread once `delay` has passed (a single-shot
    // timer when not set). Tests hand in their own, so no test bets on the
    // wall clock.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> then)> after;
    // The network side of syncing: runs the sync effects, whose answers come
    // back through Controller::dispatch. The password typed for a connection
    // is handed to it apart from any message, so that it never enters the
    // state, an effect, a file or a log. Unset: nothing syncs.
    std::function<void(const Effect&)> sync;
    std::function<void(const QString& address, const QString& user, const QString& password)> sync_password;
    // The window settings kept beside the list; on the GUI thread (a few
    // bytes, on a click). Unset: they last for this run.
    std::function<SaveResult(const WindowSettings&)> save_window_settings;
    // Which reminders fired or were put off, kept beside the list; on the GUI
    // thread, at once, before the reminders are shown (a few hundred bytes).
    // Unset: they last for this run.
    std::function<SaveResult(const ReminderRecords&)> save_reminder_records;
    // Tells the person of reminders that fired: one notification for all of
    // them. On the GUI thread, only after their records were saved.
    std::function<void(const std::vector<FiredReminder>&)> show_reminders;
    // Has the system start the program at log-on, or no longer: an empty
    // text, or why it could not; then what the system says now. On the GUI
    // thread. Unset: the setting cannot change.
    std::function<std::string(bool on)> set_start_with_computer;
    std::function<bool()> starts_with_computer;
    // After each message has been handled, with what it changed.
    std::function<void(const Changes&)> updated;
};

// The file work, off the GUI thread: the load, one save at a time with a
// pause after each write, and the wait before a failed save is retried. Each
// outcome comes back through `deliver` as a message, on the GUI thread. No
// exception leaves a worker: it becomes a failure value.
class BackgroundStore : public QObject {
public:
    BackgroundStore(const ShellServices& services, std::function<void(Message)> deliver);
    ~BackgroundStore() override;

    // Prepares the environment and loads the list: Loaded.
    void load();
    // Writes the snapshot: Saved, no earlier than the pause after the write
    // when it succeeded, at once when it failed.
    void save(SavedState snapshot);
    // RetryDue after `delay`; replaces a retry still waiting.
    void retry_after(std::chrono::milliseconds delay);
    // Reads the copies: BackupsListed.
    void list_backups();
    // Keeps `current` and reads the copy: Restored.
    void restore(std::filesystem::path copy, SavedState current);
    // Keeps the list a sync with conflicts left: ConflictCopyKept.
    void keep_conflict_copy(SavedState copy);

    // Before exit: no more retries; waits for a running save, however long
    // it takes, and sends its outcome at once if it has not been sent.
    void finish();
    // Writes on this thread and sends the outcome: Saved.
    void save_now(const SavedState& snapshot);

    // Runs `then` on this thread once `delay` has passed (through the
    // services' timer when one is handed in); dropped if the store is gone.
    void run_after(std::chrono::milliseconds delay, std::function<void()> then);

private:
    // Sends the outcome of the save that last ended, unless it has been sent.
    void deliver_finished_save();
    // Runs the save through the services, on this thread, catching everything.
    msg::Saved write(const SavedState& snapshot);
    // Runs `work` on a worker; what it returns is sent on this thread, and an
    // exception becomes `failed` with its text.
    template <class Work, class Failed>
    void run_on_worker(Work work, Failed failed);

    const ShellServices& services_;
    std::function<void(Message)> deliver_;
    QThreadPool pool_;
    // The outcome of the save that last ended, until it is sent as Saved: set
    // by the worker, taken by whichever comes first of the (paced) delivery
    // and the exit.
    std::mutex finished_mutex_;
    std::optional<msg::Saved> finished_save_;
    // Each retry wait carries the number it was started with; a later wait
    // or the exit changes the number, and the earlier one then does nothing.
    std::uint64_t retry_round_ = 0;
};

}  // namespace nabri
