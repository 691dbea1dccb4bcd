#include "ui/background_store.hpp"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <utility>

namespace nabri {
namespace {

// What went wrong in a worker, for a failure value: no exception may leave it.
std::string exception_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

BackgroundStore::BackgroundStore(const ShellServices& services, std::function<void(Message)> deliver)
    : services_(services), deliver_(std::move(deliver)) {
    pool_.setMaxThreadCount(2);
}

BackgroundStore::~BackgroundStore() { pool_.waitForDone(); }

void BackgroundStore::run_after(std::chrono::milliseconds delay, std::function<void()> then) {
    if (services_.after) {
        // The store may be gone by then; the callback is dropped if so.
        services_.after(delay, [self = QPointer<BackgroundStore>(this), then = std::move(then)] {
            if (self) then();
        });
    } else {
        QTimer::singleShot(delay, Qt::PreciseTimer, this, std::move(then));
    }
}

void BackgroundStore::load() {
    auto load = services_.load;
    auto prepare = services_.prepare;
    // The directories and the configuration are prepared with the load, on a
    // worker, so the startup transition does no disk work on the GUI thread.
    pool_.start([this, load, prepare] {
        StartupEnvironment environment;
        try {
            if (prepare) environment = prepare();
        } catch (...) {
            environment = StartupEnvironment{};
            environment.problems.push_back("preparing the directories failed: " + exception_text());
        }
        LoadResult result = LoadError::File;
        try {
            if (load) result = load();
        } catch (...) {
            result = LoadError{LoadError::File, "loading the saved list failed: " + exception_text()};
        }
        QMetaObject::invokeMethod(
            this,
            [this, result = std::move(result), environment = std::move(environment)]() mutable {
                deliver_(msg::Loaded{std::move(result), std::move(environment)});
            },
            Qt::QueuedConnection);
    });
}

msg::Saved BackgroundStore::write(const SavedState& snapshot) {
    msg::Saved saved{SaveError::File};
    try {
        if (services_.save) saved.result = services_.save(snapshot);
        if (services_.outside_kept) saved.outside_kept = services_.outside_kept();
    } catch (...) {
        saved.result = SaveError{SaveError::File, exception_text()};
    }
    return saved;
}

void BackgroundStore::save(SavedState snapshot) {
    pool_.start([this, snapshot = std::move(snapshot)] {
        msg::Saved saved = write(snapshot);
        const auto written = std::chrono::steady_clock::now();
        const bool failed = saved.result.has_value();
        {
            const std::lock_guard lock(finished_mutex_);
            finished_save_ = std::move(saved);
        }
        QMetaObject::invokeMethod(
            this,
            [this, failed, written] {
                if (failed) {  // a failed save reports at once
                    deliver_finished_save();
                    return;
                }
                // Keep writes at least the pause apart, measured from the end of the write.
                const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - written);
                const auto remaining = services_.pause_after_save - since + std::chrono::milliseconds{1};
                if (services_.pause_after_save <= std::chrono::milliseconds::zero() ||
                    remaining <= std::chrono::milliseconds::zero()) {
                    deliver_finished_save();
                } else {
                    run_after(remaining, [this] { deliver_finished_save(); });
                }
            },
            Qt::QueuedConnection);
    });
}

template <class Work, class Failed>
void BackgroundStore::run_on_worker(Work work, Failed failed) {
    pool_.start([this, work = std::move(work), failed = std::move(failed)] {
        std::optional<Message> outcome;
        try {
            outcome.emplace(work());
        } catch (...) {
            outcome.emplace(failed(exception_text()));
        }
        QMetaObject::invokeMethod(
            this, [this, message = std::move(*outcome)]() mutable { deliver_(std::move(message)); },
            Qt::QueuedConnection);
    });
}

void BackgroundStore::list_backups() {
    auto backups = services_.backups;
    run_on_worker(
        [backups] { return msg::BackupsListed{backups ? backups() : std::vector<BackupSummary>{}}; },
        [](const std::string&) { return msg::BackupsListed{}; });
}

void BackgroundStore::restore(std::filesystem::path copy, SavedState current) {
    auto restore = services_.restore;
    run_on_worker(
        [restore, copy = std::move(copy), current = std::move(current)] {
            return msg::Restored{restore ? restore(copy, current) : LoadResult{LoadError::File}};
        },
        [](const std::string& why) { return msg::Restored{LoadError{LoadError::File, why}}; });
}

void BackgroundStore::keep_conflict_copy(SavedState copy) {
    auto keep = services_.keep_conflict_copy;
    run_on_worker(
        [keep, copy = std::move(copy)] {
            return msg::ConflictCopyKept{keep ? keep(copy) : SaveResult{SaveError{SaveError::File, "nowhere to keep it"}}};
        },
        [](const std::string& why) { return msg::ConflictCopyKept{SaveError{SaveError::File, why}}; });
}

void BackgroundStore::retry_after(std::chrono::milliseconds delay) {
    const std::uint64_t round = ++retry_round_;
    run_after(delay, [this, round] {
        if (round == retry_round_) deliver_(msg::RetryDue{});
    });
}

void BackgroundStore::deliver_finished_save() {
    std::optional<msg::Saved> saved;
    {
        const std::lock_guard lock(finished_mutex_);
        saved.swap(finished_save_);
    }
    if (saved) deliver_(std::move(*saved));
}

void BackgroundStore::finish() {
    ++retry_round_;
    pool_.waitForDone();
    deliver_finished_save();
}

void BackgroundStore::save_now(const SavedState& snapshot) { deliver_(write(snapshot)); }

}  // namespace nabri
