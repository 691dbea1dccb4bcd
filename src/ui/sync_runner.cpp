/*
 * Runs list discovery, list creation and syncs in answer to the application's effects, and reports
 * back with dispatched messages. A run alternates between pump(), which takes a step, and took(),
 * which sends or waits, until it finishes. A sync's merge goes to the application, whose
 * SyncApplied effect yields the newly agreed state; that is written once the list itself is saved.
 * Engine work has one worker and file and password work another, with results queued back to the
 * window's thread. Steps and responses carry the generation they began under, and stop() raises it
 * so that late ones are dropped.
 */
#include "ui/sync_runner.hpp"

#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "persistence/sync_files.hpp"
#include "platform/credential_store.hpp"
#include "sync/engine.hpp"
#include "sync/url.hpp"
#include "texts/view_texts.hpp"
#include "ui/sync_transport.hpp"

namespace nabri {

namespace {


// Used for timing_, where a change of the system clock must not move the next sync; now() below
// gives the times that are stored or sent in messages.
std::chrono::steady_clock::time_point steady_now() { return std::chrono::steady_clock::now(); }

UtcInstant now() { return std::chrono::time_point_cast<UtcInstant::duration>(std::chrono::system_clock::now()); }

// Empty when the address does not parse. Passwords and trusted fingerprints are looked up by
// origin, so two addresses with the same origin share them for the same user.
std::string origin_of(const std::string& address) {
    const auto url = sync::parse_typed_address(address);
    return url ? url->origin() : std::string{};
}

// Narrows the engine's failures to what the person can be told. Kinds that break, and one added
// without a case, end as Unreachable with the failure's detail.
SyncProblem problem_of(const sync::Failure& failure) {
    using sync::FailureKind;
    switch (failure.kind) {
    case FailureKind::Unauthorized: return sync_problem::BadCredentials{};
    case FailureKind::Untrusted: return sync_problem::UntrustedCertificate{failure.fingerprint};
    case FailureKind::NotDav:
    case FailureKind::InvalidAddress:
    case FailureKind::Malformed: return sync_problem::NotDav{};
    case FailureKind::Refused:
    case FailureKind::NoConditionalWrites: return sync_problem::Refused{failure.status};
    case FailureKind::Unreachable:
    case FailureKind::TlsFailed:
    case FailureKind::BadRedirect: break;
    }
    return sync_problem::Unreachable{failure.detail};
}

// The list the settings name, with what the server said of it when it was found.
sync::TaskList task_list(const sync::SyncSettings& settings) {
    // The list must be set, as begin_engine checks before calling. The last field comes out true
    // for a CalDav list and false for another kind.
    const auto& chosen = *settings.list;
    return sync::TaskList{chosen.url, chosen.name, chosen.kind, chosen.kind == sync::ListKind::CalDav};
}

}  // namespace

SyncRunner::SyncRunner(std::filesystem::path saved_state_file, std::function<void(Message)> dispatch,
                       std::function<const Application&()> application,
                       std::function<void(const std::string&)> report, QObject* parent)
    : QObject(parent),
      saved_state_file_(std::move(saved_state_file)),
      // Messages go out after the effect that caused them has run: update is
      // never entered again from inside the effects of one of its messages.
      dispatch_([this, dispatch = std::move(dispatch)](Message message) {
          // The runner is the context object, so Qt drops a message still queued when the runner
          // is destroyed.
          QMetaObject::invokeMethod(
              this, [dispatch, message = std::move(message)]() mutable { dispatch(std::move(message)); },
              Qt::QueuedConnection);
      }),
      application_(std::move(application)),
      report_(std::move(report)),
      transport_(new SyncTransport(this)) {
    // With one thread a pool works as a queue: a state saved and then removed reaches the disk in
    // that order, and two engine steps never overlap.
    files_.setMaxThreadCount(1);
    engine_work_.setMaxThreadCount(1);
    // Read before the window opens: the settings are tiny and the state is
    // needed by the first sync, which starts with the list.
    SyncFiles files{saved_state_file_};
    auto settings = files.load_settings(now());
    if (!settings.problem.empty()) report_(settings.problem);
    if (settings.value && settings.value->list) {
        std::error_code error;
        // Until after_update sees a save finish, the file's modification time serves as the time
        // of the last save. If it can't be read, list_saved_at_ stays empty and the engine is
        // given no time.
        const auto written = std::filesystem::last_write_time(saved_state_file_, error);
        if (!error) {
            list_saved_at_ = std::chrono::time_point_cast<UtcInstant::duration>(
                std::chrono::file_clock::to_sys(written));
        }
        // Kept only when a list is chosen, so the timer and the activation handler below can take
        // a set file_settings_ to mean that sync is on.
        file_settings_ = std::move(settings.value);
        auto state = files.load_state(now());
        if (!state.problem.empty()) report_(state.problem);
        state_ = std::move(state.value);
    }
    soon_.setSingleShot(true);
    // A tick asks the application for a sync instead of starting one, so that it goes the same way
    // as a request by hand. Without settings it does nothing, and the single-shot timer then stays
    // quiet until the next arm().
    connect(&soon_, &QTimer::timeout, this, [this] {
        if (file_settings_) dispatch_(msg::SyncNow{});
    });
    arm();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Coming to the front may change when timing_ wants the next sync, so the timer is set
            // again; otherwise it would still fire at the old time. During a run this is skipped.
            if (state != Qt::ApplicationActive || !file_settings_ || running_ != Running::Nothing) return;
            timing_.activated(steady_now());
            arm();
        });
    }
}

SyncRunner::~SyncRunner() {
    // Raising the generation doesn't interrupt a worker; it makes results that arrive later count
    // as stale. Both waits are needed: engine jobs hold a plain `this`, and the file queue may
    // still have settings, state or a password to write.
    ++generation_;
    engine_work_.waitForDone();
    files_.waitForDone();
}

// Gives the application's form of file_settings_, or nothing when no list is chosen. The
// fingerprint stays empty unless one is trusted for the address's origin.
std::optional<SyncSettings> SyncRunner::settings() const {
    if (!file_settings_ || !file_settings_->list) return std::nullopt;
    SyncSettings settings;
    settings.address = file_settings_->address;
    settings.user = file_settings_->user;
    settings.list = SyncList{file_settings_->list->name, file_settings_->list->url};
    if (const auto* trusted = file_settings_->trusted_for(origin_of(file_settings_->address))) {
        settings.trusted_fingerprint = *trusted;
    }
    return settings;
}

// An effect that matches no branch is ignored, so callers need not sort out the sync effects
// first.
void SyncRunner::run(const Effect& effect) {
    if (const auto* discover = std::get_if<effect::DiscoverSyncLists>(&effect)) {
        this->discover(*discover);
    } else if (const auto* create = std::get_if<effect::CreateSyncList>(&effect)) {
        create_list(*create);
    } else if (const auto* start = std::get_if<effect::StartSync>(&effect)) {
        this->start(start->settings);
    } else if (std::holds_alternative<effect::StopSync>(effect)) {
        stop();
    } else if (const auto* forget = std::get_if<effect::ForgetSyncPassword>(&effect)) {
        // The password in memory goes whichever account it belonged to, while the stored one is
        // removed for just this address and user. The removal runs on the file worker, after store
        // jobs queued before it.
        const CredentialAccount account{origin_of(forget->address), forget->user};
        password_.fill(QChar{0});
        password_.clear();
        password_for_.clear();
        transport_->clear_account();
        files_.start([account] { remove_password(account); });
    } else if (const auto* save = std::get_if<effect::SaveSyncSettings>(&effect)) {
        save_settings(save->settings);
    } else if (const auto* applied = std::get_if<effect::SyncApplied>(&effect)) {
        this->applied(*applied);
    }
}

// The key is the origin, a newline and the user. start() compares it whole, and
// finish_conversation cuts it at the first newline to get the account back. Call this before the
// discovery effect is run, because account() hands over whatever password_ holds at that moment.
void SyncRunner::take_password(const QString& address, const QString& user, const QString& password) {
    password_.fill(QChar{0});
    password_ = password;
    password_for_ = origin_of(address.toStdString()) + '\n' + user.toStdString();
}

// The fingerprint is passed on even when empty, so the transport is told about trust anew for each
// account.
void SyncRunner::account(const std::string& address, const std::string& user, const std::string& fingerprint) {
    const auto origin = origin_of(address);
    transport_->set_account(QUrl(QString::fromStdString(origin)), QString::fromStdString(user), password_);
    transport_->set_trusted_fingerprint(QString::fromStdString(fingerprint));
}

void SyncRunner::discover(const effect::DiscoverSyncLists& discover) {
    // stop() has to come first: it clears conversation_ and sets running_ to Nothing, which would
    // undo the lines below.
    stop();
    running_ = Running::Discovery;
    account(discover.address, discover.user, discover.trusted_fingerprint);
    conversation_ = std::make_unique<sync::Discovery>(discover.address);
    pump();
}

void SyncRunner::create_list(const effect::CreateSyncList& create) {
    // Making a list needs the calendar home that an earlier successful discovery left in found_.
    // stop() leaves found_ alone, so it is still there when the conversation is made.
    if (!found_ || !found_->calendar_home) {
        dispatch_(msg::SyncConnectFailed{sync_problem::NotDav{}});
        return;
    }
    stop();
    running_ = Running::MakeList;
    account(create.address, create.user, create.trusted_fingerprint);
    conversation_ = std::make_unique<sync::MakeCalendar>(*found_->calendar_home, random_uuid_v4(), create.name);
    pump();
}

void SyncRunner::start(const SyncSettings& settings) {
    // Remembered before any early return, so a postponed start uses the latest settings. However
    // many requests come during a run, again_ turns them into one more sync.
    syncing_ = settings;
    if (running_ != Running::Nothing || merged_engine_) {
        again_ = true;
        return;
    }
    if (!file_settings_ || !file_settings_->list) return;
    const std::string wanted = origin_of(settings.address) + '\n' + settings.user;
    if (password_.isEmpty() || password_for_ != wanted) {
        // The store may ask the person to unlock it: off the window's thread.
        running_ = Running::Sync;
        const CredentialAccount account{origin_of(settings.address), settings.user};
        const QPointer<SyncRunner> self{this};
        // A stop() during the lookup raises the generation, and the answer is then ignored even if
        // the store took long to unlock. running_ already says Sync, so another start meanwhile
        // only sets again_.
        const auto generation = generation_;
        files_.start([self, account, wanted, generation] {
            auto lookup = read_password(account);
            const bool found = lookup.status == CredentialStatus::Ok;
            const auto text = lookup.password.view();
            QString password =
                found ? QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())) : QString{};
            QMetaObject::invokeMethod(
                self.data(),
                [self, password, found, wanted, generation]() mutable {
                    if (!self || self->generation_ != generation) return;
                    // Must be Nothing before start() is called below, or that call would take its
                    // first branch, set again_ and begin nothing.
                    self->running_ = Running::Nothing;
                    if (!found) {
                        self->dispatch_(msg::SyncFailed{"没有保存的密码，请在同步设置中重新连接"});
                        password.fill(QChar{0});
                        return;
                    }
                    self->password_ = password;
                    self->password_for_ = wanted;
                    password.fill(QChar{0});
                    if (self->syncing_) self->start(*self->syncing_);
                },
                Qt::QueuedConnection);
        });
        return;
    }
    account(settings.address, settings.user, settings.trusted_fingerprint);
    begin_engine();
}

void SyncRunner::begin_engine() {
    const auto* ready = std::get_if<Ready>(&application_());
    if (ready == nullptr || !file_settings_ || !file_settings_->list) return;
    const AppState& state = ready->state;
    running_ = Running::Sync;
    timing_.started(steady_now());
    arm();
    dispatch_(msg::SyncStarted{});
    // Made and first stepped on the engine's thread: reading what was agreed
    // on a long list takes a while. The engine keeps the calendar it was given.
    struct Held {
        // The engine is given *official, so the calendar is declared first: members are built in
        // declaration order and destroyed in reverse, which lets it outlive the engine.
        Held(SharedOfficialCalendar calendar, sync::TaskList list, sync::SyncState base, std::vector<Task> tasks,
             CivilDate today, UtcInstant now)
            : official(std::move(calendar)),
              engine(std::move(list), std::move(base), std::move(tasks), today, *official, now) {}
        SharedOfficialCalendar official;
        sync::SyncEngine engine;
    };
    std::optional<UtcInstant> saved_at;
    // A list with unsaved changes is ahead of its file, so the save time is passed on only when
    // the two agree.
    if (list_saved_at_ && !list_unsaved_) saved_at = list_saved_at_;
    // held_ is what the last sync agreed but has not yet written, so it goes before state_; with
    // neither, the sync starts from an empty state. Tasks and calendar are captured here, so the
    // worker never reads the application's state.
    engine_work_.start([this, list = task_list(*file_settings_), base = held_ ? *held_ : state_.value_or(sync::SyncState{}),
                        tasks = state.tasks, today = state.today, official = state.official, at = now(), saved_at,
                        generation = generation_]() mutable {
        try {
            auto held = std::make_shared<Held>(official, std::move(list), std::move(base), std::move(tasks), today, at);
            // This pointer points at the engine but owns the whole Held, so the calendar lives as
            // long as someone holds the engine.
            std::shared_ptr<sync::SyncEngine> engine{held, &held->engine};
            if (saved_at) engine->list_saved_at(*saved_at);
            sync::Step step = engine->next();  // noexcept
            QMetaObject::invokeMethod(
                this,
                [this, engine = std::move(engine), step = std::move(step), generation]() mutable {
                    if (generation != generation_) return;
                    // Until this point engine_ is empty although a sync is under way, which is why
                    // start() tests running_ and not engine_.
                    engine_ = std::move(engine);
                    took(step, generation);
                },
                Qt::QueuedConnection);
        } catch (const std::exception& e) {
            QMetaObject::invokeMethod(
                this,
                [this, what = std::string{e.what()}, generation] {
                    if (generation != generation_) return;
                    running_ = Running::Nothing;
                    timing_.failed(steady_now(), std::nullopt);
                    arm();
                    // Malformed becomes NotDav in problem_of, which carries no detail, so the
                    // exception's own words appear only in the reported line.
                    const sync::Failure failure{sync::FailureKind::Malformed, 0, {}, {}, what};
                    report_("sync failed: " + what);
                    dispatch_(msg::SyncFailed{view::sync_problem_text(problem_of(failure))});
                },
                Qt::QueuedConnection);
        }
    });
}

// Either engine_ or conversation_ must be set. Conversation steps run right here; engine steps go
// to the worker and come back through the queue. took() leads back here after a response or a
// wait.
void SyncRunner::pump() {
    const auto generation = generation_;
    if (!engine_) {
        took(conversation_->next(), generation);
        return;
    }
    // The engine's steps run off the window's thread: merging a long list
    // with what was agreed takes long enough to be felt as a stall. While a
    // step runs the engine is the worker's alone; the step of a sync stopped
    // meanwhile is dropped when it comes back. The destructor waits for the
    // worker, so `this` outlives it.
    engine_work_.start([this, engine = engine_, generation] {
        // The captured pointer keeps the engine alive for this step if stop() resets engine_
        // meanwhile.
        sync::Step step = engine->next();  // noexcept
        QMetaObject::invokeMethod(
            this,
            [this, step = std::move(step), generation] {
                if (generation == generation_ && engine_) took(step, generation);
            },
            Qt::QueuedConnection);
    });
}

void SyncRunner::took(const sync::Step& step, std::uint64_t generation) {
    if (const auto* send = std::get_if<sync::Send>(&step)) {
        transport_->send(send->request, [this, generation](sync::Response response) {
            // The request may outlast its sync, and by then engine_ or conversation_ may belong to
            // a newer one, which must not be fed this response. take() comes before pump() because
            // the next step depends on the answer.
            if (generation != generation_) return;
            if (engine_) engine_->take(response);
            else if (conversation_) conversation_->take(response);
            else return;
            pump();
        });
    } else if (const auto* wait = std::get_if<sync::Wait>(&step)) {
        QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(wait->delay), this,
                           [this, generation] {
                               if (generation == generation_ && (engine_ || conversation_)) pump();
                           });
    } else if (engine_) {
        finish_sync();
    } else {
        finish_conversation();
    }
}

void SyncRunner::finish_conversation() {
    // Taken out and marked as ended before any result is handled, so start_again() at the end
    // finds nothing running. The casts below rely on `was`: discover() and create_list() set
    // running_ together with the matching kind of conversation.
    const auto conversation = std::move(conversation_);
    const Running was = running_;
    running_ = Running::Nothing;
    if (conversation->failure()) {
        dispatch_(msg::SyncConnectFailed{problem_of(*conversation->failure())});
    } else if (was == Running::Discovery) {
        found_ = static_cast<const sync::Discovery&>(*conversation).result();
        std::vector<SyncList> lists;
        for (const auto& list : found_->lists) lists.push_back(SyncList{list.name, list.url});
        dispatch_(msg::SyncListsFound{std::move(lists)});
        // The password proved right: into the system's store.
        const auto at = password_for_.find('\n');
        // The password is stored only after a discovery that succeeded, so a mistyped one doesn't
        // replace a working one. If the store refuses it, password_ still serves until the program
        // ends.
        if (at != std::string::npos) {
            const CredentialAccount account{password_for_.substr(0, at), password_for_.substr(at + 1)};
            std::string password = password_.toStdString();
            const QPointer<SyncRunner> self{this};
            files_.start([self, account, password]() mutable {
                const auto stored = store_password(account, password);
                wipe_memory(password.data(), password.size());
                if (stored.status == CredentialStatus::Ok) return;
                QMetaObject::invokeMethod(
                    self.data(),
                    [self] {
                        if (self) self->dispatch_(msg::SyncPasswordUnstored{});
                    },
                    Qt::QueuedConnection);
            });
            wipe_memory(password.data(), password.size());
        }
    } else if (was == Running::MakeList) {
        const auto& made = static_cast<const sync::MakeCalendar&>(*conversation).result();
        // Added so that save_settings finds the new list's kind when the person chooses it.
        if (found_) found_->lists.push_back(made);
        dispatch_(msg::SyncListCreated{SyncList{made.name, made.url}});
    }
    start_again();
}

void SyncRunner::finish_sync() {
    // This refers into the engine, so nothing may read it after engine_ is reset below.
    const auto& outcome = engine_->outcome();
    for (const auto& line : outcome.skipped) report_("sync: skipped " + line);
    for (const auto& conflict : outcome.conflicts) {
        report_("sync: both sides changed \"" + conflict.losing.task.description + "\"; the later change was kept");
    }
    // Depends on listed() and not on success: a sync that failed after that point still hands its
    // merge to the list, and its agreed state is worked out as after a good one.
    if (engine_->listed()) dispatch_(msg::SyncMerged{outcome.merge});  // answered by effect::SyncApplied
    if (outcome.failure) {
        timing_.failed(steady_now(), outcome.failure->retry_after);
        // Offline for hours, the retries fail alike: one line, not one a try.
        std::string line = "sync failed: " + outcome.failure->detail;
        // Three tries in a row with the same detail give one line, and a different detail gives
        // another. A success clears the memory, so the same failure is reported again after it.
        if (line != failure_reported_) report_(line);
        failure_reported_ = std::move(line);
        // Only Unreachable counts as being offline. TlsFailed and BadRedirect share its problem in
        // problem_of but are dispatched as a failed sync.
        if (outcome.failure->kind == sync::FailureKind::Unreachable) {
            dispatch_(msg::SyncOffline{});
        } else {
            dispatch_(msg::SyncFailed{view::sync_problem_text(problem_of(*outcome.failure))});
        }
        arm();
    } else {
        timing_.succeeded();
        if (!failure_reported_.empty()) report_("sync works again");
        failure_reported_.clear();
        dispatch_(msg::SyncFinished{now()});
    }
    running_ = Running::Nothing;
    if (engine_->listed()) {
        // Kept until the list answers SyncMerged with what it took; a sync
        // asked for meanwhile starts then, from the state this one leaves.
        merged_engine_ = std::move(engine_);
        return;
    }
    engine_.reset();
    start_again();
}

void SyncRunner::start_again() {
    if (again_ && syncing_) {
        // Cleared before the call, because start() sets it anew if it has to wait again.
        again_ = false;
        start(*syncing_);
    }
}

void SyncRunner::applied(const effect::SyncApplied& applied) {
    // stop() may have dropped the engine between the merge and this answer; there is then no state
    // to work out.
    if (!merged_engine_) return;
    // Tells after_update that these changes came from the server, so they don't schedule another
    // sync as an edit would. This effect must therefore be run before after_update is called for
    // the same update.
    merged_update_ = true;
    // Worked out on the engine's thread too. merged_engine_ stays until it
    // comes back, so a sync asked for meanwhile waits for the state it leaves.
    std::set<Uuid> taken(applied.applied.begin(), applied.applied.end());
    engine_work_.start([this, engine = merged_engine_, taken = std::move(taken), generation = generation_] {
        sync::SyncState agreed = engine->agreed(taken);
        QMetaObject::invokeMethod(
            this,
            [this, agreed = std::move(agreed), generation]() mutable {
                if (generation != generation_) return;
                // The order matters: start_again() needs merged_engine_ gone, or start() would
                // only set again_, and needs the new state in held_ or state_ as the base of the
                // next sync.
                held_ = std::move(agreed);
                merged_engine_.reset();
                write_state_when_saved();
                start_again();
            },
            Qt::QueuedConnection);
    });
}

// Tried when the agreed state arrives and again after each update, so a state that has to wait for
// the list's save is written by the update that reports it done.
void SyncRunner::write_state_when_saved() {
    if (!held_) return;
    const auto* ready = std::get_if<Ready>(&application_());
    if (ready == nullptr) return;
    // Only once nabri.json holds the list as the sync left it: a state ahead
    // of the list would read, after a kill, tasks added here as deleted here.
    if (has_unsaved_changes(ready->state) || !std::holds_alternative<save_status::Idle>(ready->state.save)) return;
    state_ = std::move(held_);
    // Moving from an optional leaves it set, so without this reset the emptied value would pass
    // for the newest state in begin_engine.
    held_.reset();
    save_state();
}

void SyncRunner::save_state() {
    // state_ must be set. The job gets a copy, so a later sync can replace state_ while the file
    // is being written. A failed write is only reported, and this run goes on with the state in
    // memory.
    const sync::SyncState state = *state_;
    const auto path = saved_state_file_;
    const QPointer<SyncRunner> self{this};
    files_.start([self, path, state] {
        const auto saved = SyncFiles{path}.save_state(state);
        if (!saved) return;
        const std::string line = "sync state could not be saved: " + saved->reason;
        QMetaObject::invokeMethod(
            self.data(), [self, line] { if (self) self->report_(line); }, Qt::QueuedConnection);
    });
}

void SyncRunner::after_update(const Changes& changes) {
    // First, because stop() inside it halts the timer, which the changes may arm again further
    // down, and because the old held_ must be gone before write_state_when_saved.
    if (changes.restored) after_restore();
    if (const auto* ready = std::get_if<Ready>(&application_())) {
        const bool unsaved = has_unsaved_changes(ready->state) ||
                             !std::holds_alternative<save_status::Idle>(ready->state.save);
        // Only the step from unsaved to saved sets the time: an edit makes list_unsaved_ true, and
        // the update that finds the save finished records now(). Updates in between, or with
        // nothing to save, leave it alone.
        if (list_unsaved_ && !unsaved) list_saved_at_ = now();
        list_unsaved_ = unsaved;
    }
    const bool from_sync = std::exchange(merged_update_, false);
    if (!from_sync && file_settings_ && (changes.replaced || !changes.rows.empty())) {
        timing_.changed(steady_now());
        arm();
    }
    write_state_when_saved();
}

void SyncRunner::after_restore() {
    const auto* ready = std::get_if<Ready>(&application_());
    if (ready == nullptr || !file_settings_ || !file_settings_->list) return;
    // A sync under way saw the list before the copy replaced it.
    stop();
    // Starts from the newest agreed state, written or not. held_ is then dropped so that
    // after_update can't write it over the one saved here. An empty list_url means nothing was
    // agreed yet, so there is nothing to forget.
    sync::SyncState state = held_ ? *held_ : state_.value_or(sync::SyncState{});
    held_.reset();
    if (state.list_url.empty()) return;
    sync::forget_for_restore(state, ready->state.tasks);
    // Written at once, ahead of the list: should a kill leave the list as it
    // was, the tasks forgotten here only read as new and meet their own
    // resources on the server again.
    state_ = std::move(state);
    save_state();
}

void SyncRunner::save_settings(const std::optional<SyncSettings>& settings) {
    const auto path = saved_state_file_;
    // No settings means sync is switched off: the run stops, and what is known of the list goes
    // from memory and then from disk. The error of the removal is ignored, since the settings file
    // may not exist.
    if (!settings) {
        stop();
        file_settings_.reset();
        state_.reset();
        held_.reset();
        syncing_.reset();
        files_.start([path] {
            SyncFiles files{path};
            std::error_code ignored;
            std::filesystem::remove(files.settings_path(), ignored);
            files.remove_state();
        });
        return;
    }
    // Built on the old settings so that fingerprints trusted earlier are kept. settings->list must
    // be set.
    sync::SyncSettings next = file_settings_.value_or(sync::SyncSettings{});
    next.address = settings->address;
    next.user = settings->user;
    // CalDav is only the starting guess. The kind already saved for the same URL replaces it, and
    // the kind the last discovery found there goes before both.
    sync::ChosenList chosen{settings->list.href, sync::ListKind::CalDav, settings->list.name};
    if (file_settings_ && file_settings_->list && file_settings_->list->url == chosen.url) {
        chosen.kind = file_settings_->list->kind;
    }
    if (found_) {
        for (const auto& list : found_->lists) {
            if (list.url == chosen.url) chosen.kind = list.kind;
        }
    }
    // What was agreed with one list says nothing about another, so a changed URL drops the state
    // in memory and on disk, and the next sync starts from an empty one.
    const bool another_list = !state_ || state_->list_url != chosen.url;
    next.list = chosen;
    if (!settings->trusted_fingerprint.empty()) next.trust(origin_of(settings->address), settings->trusted_fingerprint);
    file_settings_ = next;
    if (another_list) {
        state_.reset();
        held_.reset();
    }
    files_.start([path, next, another_list] {
        SyncFiles files{path};
        files.save_settings(next);
        if (another_list) files.remove_state();
    });
}

// Ends whatever is under way without waiting for it: a worker's step or a password lookup runs on,
// but its result meets a newer generation. held_, state_, syncing_ and the password stay. The
// timer is off until the next arm().
void SyncRunner::stop() {
    ++generation_;
    conversation_.reset();
    engine_.reset();
    merged_engine_.reset();
    running_ = Running::Nothing;
    again_ = false;
    soon_.stop();
}

// Replaces an earlier due time. Rounding up keeps the timer from firing early: 1.2 ms left becomes
// 2 ms. A time already past gives a negative wait, raised to 0, so the tick comes as soon as the
// event loop runs.
void SyncRunner::arm() {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(timing_.next() - steady_now());
    soon_.start(std::max(wait, std::chrono::milliseconds{0}));
}

}  // namespace nabri
