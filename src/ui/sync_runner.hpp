#pragma once

// The network side of syncing: runs the sync effects update asks for (find
// the lists, make one, sync now, stop, forget the password, keep the
// settings), carries the conversations over the SyncTransport and reports
// back as messages. When to sync besides the person's 立即同步 is
// SyncTiming's. The files beside the list and the credential store are used
// off the window's thread.

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/app.hpp"
#include "sync/discovery.hpp"
#include "sync/status.hpp"
#include "sync/timing.hpp"

namespace nabri {

class SyncTransport;
namespace sync {
class SyncEngine;
class Conversation;
}  // namespace sync

class SyncRunner : public QObject {
    Q_OBJECT
public:
    // The sync files lie beside `saved_state_file`. `dispatch` sends a message
    // to update; `application` reads the state as it stands; `report` prints
    // one console line.
    SyncRunner(std::filesystem::path saved_state_file, std::function<void(Message)> dispatch,
               std::function<const Application&()> application, std::function<void(const std::string&)> report,
               QObject* parent = nullptr);
    ~SyncRunner() override;

    // The sync settings kept beside the list, as the window shows them; none
    // when the list never syncs. Read once, before the window opens.
    std::optional<SyncSettings> settings() const;

    // ShellServices::sync: one effect of update's.
    void run(const Effect& effect);
    // ShellServices::sync_password: the password typed with 连接, kept in
    // memory and, once it proved right, in the system's credential store.
    void take_password(const QString& address, const QString& user, const QString& password);
    // After each message: the list changed (a sync follows in a few
    // seconds), and whether the list on disk now holds what a sync left.
    void after_update(const Changes& changes);

private:
    void discover(const effect::DiscoverSyncLists& discover);
    void create_list(const effect::CreateSyncList& create);
    void start(const SyncSettings& settings);
    void begin_engine();
    void pump();
    void took(const sync::Step& step, std::uint64_t generation);  // what the engine or conversation asked for next
    void finish_conversation();
    void finish_sync();
    void start_again();  // the sync asked for while one ran
    void applied(const effect::SyncApplied& applied);
    void write_state_when_saved();
    void after_restore();
    void save_state();  // state_, off the window's thread
    void save_settings(const std::optional<SyncSettings>& settings);
    void stop();
    void arm();  // the timer, to when timing_ says
    void account(const std::string& address, const std::string& user, const std::string& fingerprint);

    std::filesystem::path saved_state_file_;
    std::function<void(Message)> dispatch_;
    std::function<const Application&()> application_;
    std::function<void(const std::string&)> report_;

    SyncTransport* transport_;
    QThreadPool files_;  // one thread: the files and the credential store, in order
    QThreadPool engine_work_;  // one thread: the engine's steps
    QTimer soon_;        // the next sync, as timing_ decides
    sync::SyncTiming timing_{std::chrono::steady_clock::now()};
    std::uint64_t generation_ = 0;  // answers of a stopped conversation are dropped

    std::optional<sync::SyncSettings> file_settings_;
    std::optional<sync::SyncState> state_;
    std::optional<sync::Discovered> found_;
    QString password_;
    std::string password_for_;  // origin and user the password belongs to

    // What runs: a conversation of the dialog's, or a sync.
    enum class Running : std::uint8_t { Nothing, Discovery, MakeList, Sync };
    Running running_ = Running::Nothing;
    std::unique_ptr<sync::Conversation> conversation_;
    std::shared_ptr<sync::SyncEngine> engine_;
    std::optional<SyncSettings> syncing_;  // the settings of the sync under way or asked for
    bool again_ = false;                   // a sync was asked for while one ran
    std::shared_ptr<sync::SyncEngine> merged_engine_;  // done, waiting for the list's SyncApplied
    bool merged_update_ = false;  // the message just handled was a sync's merge: not the person's change
    // The state a sync ends with waits until nabri.json holds the list as
    // the sync left it (nothing unsaved, no save running): a task the sync
    // added here, recorded as agreed but killed before the list was saved,
    // would read at the next start as deleted here and be deleted on the
    // server; one it removed here, no longer recorded, would read as new and
    // go back up. A kill before that leaves the previous state, from which
    // the next sync merges again to the same result. A later state replaces
    // one still held.
    std::optional<sync::SyncState> held_;
    // When the list on disk was last written (its file's time at start, then
    // each save that caught up with the list), and whether it lagged behind.
    std::optional<UtcInstant> list_saved_at_;
    bool list_unsaved_ = false;
    std::string failure_reported_;  // the console line of the failures in a row, once
};

}  // namespace nabri
